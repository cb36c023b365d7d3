// A child web view made ahead of its tab: the view, and its page in the web process of the site
// it is made for, exist before the tab is asked for, and the next tab of that site takes them.
#pragma once

#include <string>

#include "core/glib_owners.hpp"
#include "gtk/compat.hpp"

namespace host::gtk {

// Whether two addresses have one origin (scheme, host and port; an address without a host has
// none).
bool same_origin(const std::string& a, const std::string& b);

class SpareView {
  public:
    // Related to `peer`, which shows a page at `site` (so the spare's page lives in its web
    // process), with a content manager of its own that holds nothing yet; kept hidden in `fixed`.
    SpareView(WebKitWebView* peer, std::string site, GtkFixed* fixed);
    // Destroys the view unless it was taken.
    ~SpareView();
    SpareView(const SpareView&) = delete;
    SpareView& operator=(const SpareView&) = delete;

    // Whether a tab at `url` may take it: one of the site it was made for, while its web
    // process lives.
    bool serves(const std::string& url) const;
    bool ended() const { return ended_; }
    const std::string& site() const { return site_; }

    struct Parts {
        glib::GRef<WebKitUserContentManager> content;
        glib::GRef<GtkWidget> view;  // still in the window's GtkFixed, hidden
    };
    Parts take();

  private:
    static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);

    std::string site_;
    glib::GRef<WebKitUserContentManager> content_;
    glib::GRef<GtkWidget> view_;
    glib::SignalConnection terminated_;
    bool ended_ = false;
};

}  // namespace host::gtk
