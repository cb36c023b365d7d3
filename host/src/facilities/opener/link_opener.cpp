// Opening addresses through GIO: the handler registered for the scheme (x-scheme-handler/...)
// is started with the address as one argument of its command line, never through a shell.
#include "facilities/opener/link_opener.hpp"

#include <gio/gio.h>

#include <span>
#include <string>

#include "core/glib_owners.hpp"

namespace host::facilities {

// Generated from opener-links.js beside this file.
std::span<const std::string_view> link_opener_scripts();

std::string_view link_opener_page_script() {
    return link_opener_scripts().front();
}

Status open_with_default_handler(const Url& url) {
    glib::ErrorSlot error;
    if (g_app_info_launch_default_for_uri(url.str().c_str(), nullptr, error.out()))
        return {};
    return host_error(ErrorKind::Failed,
                      "cannot open " + url.str() + ": " + error.message("no handler"));
}

}  // namespace host::facilities
