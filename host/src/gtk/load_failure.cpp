#include "gtk/load_failure.hpp"

namespace host::gtk {

std::optional<PageFailureReason> load_failure_reason(const GError& error) {
    const GError* e = &error;
    if (g_error_matches(e, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(e, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
        g_error_matches(e, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD))
        return std::nullopt;
    if (g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED))
        return PageFailureReason::ConnectionRefused;
    if (g_error_matches(e, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
        return PageFailureReason::TimedOut;
    // The resolver says "not found" for a name that does not exist and "temporary failure" when
    // no name server answers; to the user both are a name that did not resolve.
    if (g_error_matches(e, G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND) ||
        g_error_matches(e, G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE) ||
        g_error_matches(e, G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND))
        return PageFailureReason::HostNotFound;
    if (g_error_matches(e, G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE))
        return PageFailureReason::CertificateNotTrusted;
    return PageFailureReason::Other;
}

}  // namespace host::gtk
