// Downloads of the application's web views on WebKitGTK: each one is put to the web view's
// download handler with whether the user's own click or key started it, and an allowed one is
// written by WebKit into a temporary file of the host's own and moved to a free name once complete.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "gtk/compat.hpp"
#include "gtk/gobject_ref.hpp"

namespace host::gtk {

class GtkBackend;

// For how long a click or key press in a web view counts as the user's for one download: the
// download of a clicked link starts only once the server has answered.
inline constexpr std::int64_t USER_GESTURE_WINDOW_US = std::int64_t{5} * 1000 * 1000;

// Whether the last input (monotonic microseconds) still counts at `now`.
bool counts_as_user_gesture(std::optional<std::int64_t> input_us, std::int64_t now_us);

// Whether a download that WebKit reports finished holds every byte: WebKit reports a transfer
// that the server cut short as finished too. A length announced for an encoded body counts the
// encoded bytes, so only an unencoded one is checked.
bool download_complete(std::uint64_t received, std::uint64_t announced, bool encoded);

class Downloads {
  public:
    // Takes the downloads of these contexts, for as long as it lives.
    Downloads(GtkBackend& backend, std::initializer_list<WebKitWebContext*> contexts);
    ~Downloads();
    Downloads(const Downloads&) = delete;
    Downloads& operator=(const Downloads&) = delete;

  private:
    static void on_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
    void start(WebKitDownload* download);

    GtkBackend& backend_;
    std::vector<SignalConnection> signals_;
    std::vector<std::pair<guint, gulong>> input_hooks_;  // signal id, emission hook id
};

}  // namespace host::gtk
