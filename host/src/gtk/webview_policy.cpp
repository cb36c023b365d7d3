// A web view's navigation and window policy: each navigation and each response that ends one
// is judged by the handler, a request for a new window by the new-window handler, and the
// window's own view takes no drop.
#include <string>

#include "core/app_core.hpp"
#include "gtk/gtk_backend.hpp"
#include "gtk/native_webview.hpp"

namespace host::gtk {

void NativeWebview::refuse_drops() {
    // WebKit loads whatever link or file is dropped on a view whose page does not take the drop
    // itself. The window's own page takes none, so its view is no drop target at all: a drop
    // there is refused before any page hears of it.
    gtk_drag_dest_unset(view_.get());
}

NewWindowResponse NativeWebview::ask_new_window(const std::string& uri) {
    auto url = parse_url(uri);
    if (!url)
        return NewWindowResponse::deny();
    auto response = detail::notify_new_window(*this, *url, NewWindowFeatures{});
    if (response.kind == NewWindowResponse::Kind::Create && response.window) {
        // A window's own web view cannot become WebKit's related view after the fact, so the
        // handed-over window loads the address itself and the page's window.open gets null.
        if (auto target = find_webview_by_label(detail::handle_of(backend_.core()),
                                                host::window_label(*response.window)))
            (void)navigate_webview(*target, *url);
    }
    return response;
}

GtkWidget* NativeWebview::open_popup() {
    // A plain window of the platform, outside the host: it gets a content manager of its own, so
    // none of the host's page scripts and no bridge reach it.
    auto content = glib::GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    GtkWidget* popup = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", view(),
                                               "user-content-manager", content.get(), nullptr));
    GtkWidget* frame = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(frame), 1024, 768);
    gtk_container_add(GTK_CONTAINER(frame), popup);
    g_signal_connect(
        popup, "ready-to-show",
        G_CALLBACK(+[](WebKitWebView*, gpointer w) { gtk_widget_show_all(GTK_WIDGET(w)); }), frame);
    g_signal_connect(
        popup, "close",
        G_CALLBACK(+[](WebKitWebView*, gpointer w) { gtk_widget_destroy(GTK_WIDGET(w)); }), frame);
    return popup;
}

GtkWidget* NativeWebview::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
    auto webview = static_cast<NativeWebview*>(self)->shared_from_this();
    if (std::exchange(webview->allow_popup_, false))
        return webview->open_popup();
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    auto response = webview->ask_new_window(uri ? uri : "");
    return response.kind == NewWindowResponse::Kind::Allow ? webview->open_popup() : nullptr;
}

bool NativeWebview::refuses_navigation(WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type) {
    // The response is asked about too: a server redirect ends at an address that no navigation
    // action named.
    WebKitURIRequest* request = nullptr;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        request = webkit_navigation_action_get_request(
            webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
    else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        request =
            webkit_response_policy_decision_get_request(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    // WebKit loads addresses that no parser here takes; the handler is asked about those too,
    // with their text, so that none passes unjudged.
    return detail::notify_navigation(*this, uri ? uri : "") == NavigationDecision::Refuse;
}

gboolean NativeWebview::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer self) {
    auto webview = static_cast<NativeWebview*>(self)->shared_from_this();
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        if (!webview->refuses_navigation(decision, type))
            return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A link with a target: decided here, once; only an allowed request goes on to `create`.
    auto response = webview->ask_new_window(uri ? uri : "");
    if (response.kind == NewWindowResponse::Kind::Allow) {
        webview->allow_popup_ = true;
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

}  // namespace host::gtk
