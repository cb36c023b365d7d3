/*
 * Decides which downloads a tab may start and reports how each allowed download ends. A request
 * the user started goes ahead at once. Any other request must first pass the tab's DownloadBudget
 * through admit_or_report. Each allowed download carries a completion callback that writes a line
 * to standard error and shows a desktop notification with the file's path or the failure text.
 */
#include "page_policy/download_handler.hpp"

#include <memory>
#include <string>

#include "base/error_texts.hpp"
#include "host/process.hpp"

namespace kiv {

// DOWNLOAD_LIMIT_REACHED names a ten-second period, so changing PERIOD without changing that text
// stops the build.
static_assert(DownloadBudget::PERIOD == std::chrono::seconds(10),
              "the refusal's words name the period");

namespace {

const char* failure_text(host::DownloadFailure failure) {
    switch (failure) {
        case host::DownloadFailure::Network:
            return DOWNLOAD_NETWORK_FAILED;
        case host::DownloadFailure::Incomplete:
            return DOWNLOAD_INCOMPLETE;
        case host::DownloadFailure::Destination:
            return DOWNLOAD_NOT_WRITTEN;
        case host::DownloadFailure::Interrupted:
            return DOWNLOAD_INTERRUPTED;
    }
    // Reached only by a value outside the four listed enumerators, which then reads as an
    // interruption.
    return DOWNLOAD_INTERRUPTED;
}

}  // namespace

void on_download_end(const host::AppHandle& app, const host::DownloadEnd& end) {
    host::DesktopNotification notification;
    if (end.failure) {
        host::print_to_stderr("on_download: falha no download de " + end.file_name + ": " +
                              end.detail);
        // The title is the prefix followed by the file name. The body is a fixed text chosen by
        // the kind of failure, and the host's detail goes only to standard error.
        notification = {DOWNLOAD_FAILED_PREFIX + end.file_name, failure_text(*end.failure)};
    } else {
        host::print_to_stderr("on_download: salvo em " + end.path);
        notification = {DOWNLOAD_FINISHED_PREFIX + end.file_name, end.path};
    }
    (void)host::show_desktop_notification(app, std::move(notification));
}

host::DownloadResponse on_tab_download(const host::AppHandle& app, DownloadBudget& budget,
                                       const host::DownloadRequest& request) {
    // The user's own click or key spends nothing: each counts for one download (the host's rule).
    if (!request.user_gesture &&
        !admit_or_report(budget, std::string("on_download: ") + DOWNLOAD_LIMIT_REACHED))
        return host::DownloadResponse::refuse();
    // The callback keeps its own clone of the app handle because it runs when the download ends,
    // after this request has returned.
    return host::DownloadResponse::allow(
        [app = host::clone_app_handle(app)](const host::DownloadEnd& end) {
            on_download_end(app, end);
        });
}

host::DownloadHandler download_handler(const host::AppHandle& app) {
    // The host calls it on the main thread only, so the budget needs no lock.
    return [app = host::clone_app_handle(app),
            budget = std::make_shared<DownloadBudget>()](const host::DownloadRequest& request) {
        // Every copy of the handler shares the one budget through the shared_ptr, so copies the
        // host makes cannot reset the tab's limit.
        return on_tab_download(app, *budget, request);
    };
}

}  // namespace kiv
