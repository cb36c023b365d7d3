#include "gtk/spare_view.hpp"

#include <utility>

#include "host/data.hpp"

namespace host::gtk {

bool same_origin(const std::string& a, const std::string& b) {
    auto first = parse_url(a);
    auto second = parse_url(b);
    return first && second && !first->host().empty() && first->scheme() == second->scheme() &&
           first->host() == second->host() && first->port() == second->port();
}

SpareView::SpareView(WebKitWebView* peer, std::string site, GtkFixed* fixed)
    : site_(std::move(site)),
      content_(glib::GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new())) {
    // A view related to a running one has its page made in that one's web process at once,
    // before any load; that is the work the tab no longer waits for.
    view_ = glib::GRef<GtkWidget>::share(
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", peer, "user-content-manager",
                                content_.get(), nullptr)));
    terminated_ = glib::SignalConnection(view_.get(), "web-process-terminated",
                                         G_CALLBACK(on_terminated), this);
    gtk_fixed_put(fixed, view_.get(), 0, 0);
}

SpareView::~SpareView() {
    terminated_.disconnect();
    if (view_)
        gtk_widget_destroy(view_.get());
}

bool SpareView::serves(const std::string& url) const {
    return view_ && !ended_ && same_origin(site_, url);
}

SpareView::Parts SpareView::take() {
    terminated_.disconnect();
    return {std::move(content_), std::move(view_)};
}

void SpareView::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
    static_cast<SpareView*>(self)->ended_ = true;
}

}  // namespace host::gtk
