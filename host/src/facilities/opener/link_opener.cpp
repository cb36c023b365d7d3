// Opening addresses through GIO: the handler registered for the scheme (x-scheme-handler/...)
// is started with the address as one argument of its command line, never through a shell.
#include "facilities/opener/link_opener.hpp"

#include <gio/gio.h>

#include <span>
#include <string>

namespace host::facilities {

// Generated from opener-links.js beside this file.
std::span<const std::string_view> link_opener_scripts();

std::string_view link_opener_page_script() {
    return link_opener_scripts().front();
}

Status open_with_default_handler(const Url& url) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.str().c_str(), nullptr, &error))
        return {};
    std::string text = "cannot open " + url.str() + ": " + (error ? error->message : "no handler");
    if (error)
        g_error_free(error);
    return host_error(ErrorKind::Failed, std::move(text));
}

}  // namespace host::facilities
