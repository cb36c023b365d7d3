// A web view's recovery: a load that failed shows the failed-page handler's document in place
// of the page, and a page whose web process ended is reloaded, once.
#include <chrono>
#include <string>

#include "core/app_core.hpp"
#include "gtk/load_failure.hpp"
#include "gtk/native_webview.hpp"
#include "host/process.hpp"

namespace host::gtk {

gboolean NativeWebview::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                       gpointer self) {
    auto webview = static_cast<NativeWebview*>(self)->shared_from_this();
    const auto reason = error ? load_failure_reason(*error) : PageFailureReason::Other;
    if (!reason)
        return FALSE;
    return webview->show_failed_page(PageFailure{uri ? uri : "", *reason});
}

gboolean NativeWebview::on_tls_failed(WebKitWebView*, gchar* uri, GTlsCertificate*,
                                      GTlsCertificateFlags, gpointer self) {
    // No exception for the certificate is ever made: the page stays unshown either way, and
    // without a handler's document WebKit goes on to report the load as failed.
    auto webview = static_cast<NativeWebview*>(self)->shared_from_this();
    return webview->show_failed_page(
        PageFailure{uri ? uri : "", PageFailureReason::CertificateNotTrusted});
}

bool NativeWebview::show_failed_page(const PageFailure& failure) {
    auto document = detail::notify_page_failed(*this, failure);
    if (!document || !view_ || closed)
        return false;
    // In place of the page, under its address: the view keeps the address, and a reload loads
    // that address again rather than this document. The address is the document's base too:
    // with none, a reload here was seen to load the blank base instead.
    webkit_web_view_load_alternate_html(view(), document->c_str(), failure.address.c_str(),
                                        failure.address.c_str());
    return true;
}

void NativeWebview::on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                          gpointer self) {
    static_cast<NativeWebview*>(self)->shared_from_this()->recover_from_process_end(reason);
}

namespace {

// Within this time after a reload that followed a crash, another crash shows the error page.
constexpr auto CRASH_RELOAD_WINDOW = std::chrono::seconds(30);

const char* termination_cause(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return "exceeded its memory limit";
        default:
            return "was ended";
    }
}

}  // namespace

void NativeWebview::recover_from_process_end(WebKitWebProcessTerminationReason reason) {
    const std::string what =
        "webview " + label() + ": its web process " + termination_cause(reason);
    if (!view_ || closed) {
        print_to_stderr(what);
        return;
    }
    // Ended on purpose through the API, which this host never asks for: nothing to recover.
    if (reason != WEBKIT_WEB_PROCESS_CRASHED &&
        reason != WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) {
        print_to_stderr(what);
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (reloaded_after_crash_ && now - *reloaded_after_crash_ < CRASH_RELOAD_WINDOW) {
        const std::string again = what + " again within " +
                                  std::to_string(CRASH_RELOAD_WINDOW.count()) + " s of a reload";
        const char* uri = webkit_web_view_get_uri(view());
        const std::string address =
            committed_uri_.empty() ? (uri ? uri : "about:blank") : committed_uri_;
        if (show_failed_page(PageFailure{address, PageFailureReason::ProcessEnded}))
            print_to_stderr(again + "; showing an error page");
        else
            print_to_stderr(again + "; leaving it as it is");
        return;
    }
    print_to_stderr(what + "; reloading it");
    reloaded_after_crash_ = now;
    webkit_web_view_reload(view());
}

}  // namespace host::gtk
