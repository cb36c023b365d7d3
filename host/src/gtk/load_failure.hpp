// What a failed page load was, in the host's words: WebKit reports the failure as a GError of
// the network library, the TLS library or its own, and the program's page names the reason.
#pragma once

#include <optional>

#include "gtk/compat.hpp"
#include "host/page_policy.hpp"

namespace host::gtk {

// The reason a load failed, or nothing for the failures that are not the page's: a load that
// was cancelled or replaced, one a policy decision stopped (a refused response, a download),
// and one a plug-in takes over. WebKit shows nothing for those either.
std::optional<PageFailureReason> load_failure_reason(const GError& error);

}  // namespace host::gtk
