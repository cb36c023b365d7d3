// Downloads that pages start, and desktop notifications: a web view's download handler lets a
// download go ahead or refuses it; the host alone decides where the file goes.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "host/app.hpp"
#include "host/data.hpp"
#include "host/error.hpp"

namespace host {

// A download that a page, or a frame inside it, is about to start. Nothing is written yet.
struct DownloadRequest {
    Url url;
    // It follows a click or key press of the user in this web view. Each such input counts for
    // one download, for a few seconds; a page that starts more on one click gets false for them.
    bool user_gesture = false;
};

enum class DownloadFailure {
    Network,      // the transfer failed
    Incomplete,   // the server sent fewer bytes than it announced
    Destination,  // the file could not be written, or put under a free name
    Interrupted,  // something other than the handler cancelled it
};

// How an allowed download ended. A finished download is a complete file under a name that no
// other file had; a failed one leaves no file behind. The host never writes to, replaces or
// removes a file that it did not create for the download, whatever name the page suggested.
struct DownloadEnd {
    std::optional<DownloadFailure> failure;  // none: finished
    std::string file_name;                   // the file's name, or the one it would have had
    std::string path;                        // the whole path of the finished file
    std::string detail;                      // the platform's words for a failure
};
using DownloadEndHandler = std::function<void(const DownloadEnd& end)>;

// The answer to a download request.
struct DownloadResponse {
    DownloadEndHandler on_end;  // allowed when set; called once on the main thread

    static DownloadResponse allow(DownloadEndHandler on_end) { return {std::move(on_end)}; }
    static DownloadResponse refuse() { return {}; }
    bool allowed() const { return static_cast<bool>(on_end); }
};

// Runs on the main thread. A web view without one takes no downloads: each is refused with one
// line on standard error. A download's file goes to the user's download folder (the configured
// XDG one, or "Downloads" in the home folder, never the home folder itself), under the suggested
// name made safe, numbered when taken ("relatorio (1).csv"); its bytes go to a temporary file of
// the host's own there and take the name only when complete.
using DownloadHandler = std::function<DownloadResponse(const DownloadRequest& request)>;

// A desktop notification for the user: a one-line summary and a body of plain text.
struct DesktopNotification {
    std::string summary;
    std::string body;
};
// Shows it through the session's notification service where one runs; without one it does
// nothing, and never starts one or waits for it. Callable from any thread.
Status show_desktop_notification(const AppHandle& app, DesktopNotification notification);

}  // namespace host
