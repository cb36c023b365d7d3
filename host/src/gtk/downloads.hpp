// Downloads of the application's web views on WebKitGTK: each one is put to the web view's
// download handler with whether the user's own click or key started it, and an allowed one is
// written by WebKit into a temporary file of the host's own and moved to a free name once complete.
#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

#include "core/glib_owners.hpp"
#include "gtk/compat.hpp"

namespace host::gtk {

class GtkBackend;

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
    std::vector<glib::SignalConnection> signals_;
    std::vector<std::pair<guint, gulong>> input_hooks_;  // signal id, emission hook id
};

}  // namespace host::gtk
