// What a web view reports as its page goes: its loads, title and address, the first frame of a
// page it committed, and the presses, keys and dialogs the window and the tab trace hear of.
#include <string>

#include "core/app_core.hpp"
#include "gtk/native_webview.hpp"
#include "gtk/native_window.hpp"
#include "gtk/page_bridge.hpp"
#include "gtk/script_dialogs.hpp"
#include "host/startup_trace.hpp"

namespace host::gtk {

namespace {

// The loads of the start-up trace; the first finished load of a child web view ends it.
void trace_load(const NativeWebview& webview, bool own, WebKitLoadEvent event) {
    if (!startup_trace_on() && !tab_trace_on())
        return;
    const char* what = event == WEBKIT_LOAD_STARTED     ? "load started"
                       : event == WEBKIT_LOAD_COMMITTED ? "load committed"
                       : event == WEBKIT_LOAD_FINISHED  ? "load finished"
                                                        : nullptr;
    if (!what)
        return;
    const std::string line = "web view " + webview.label() + ": " + what;
    trace_tab(line);
    if (event == WEBKIT_LOAD_FINISHED && !own)
        end_startup_trace(line);
    else
        trace_startup(line);
}

// Resolves once the page has drawn a frame. Animation-frame callbacks run in the rendering update
// that draws; a task queued from one runs after that update has sent its frame to this process,
// over the connection that carries this answer too, so the frame is here before the answer.
constexpr const char* FIRST_FRAME_SCRIPT =
    "await new Promise(done => requestAnimationFrame(() => setTimeout(done)));";

struct FrameWatch {
    std::weak_ptr<NativeWebview> owner;
    unsigned commit;
};

}  // namespace

void NativeWebview::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto webview = static_cast<NativeWebview*>(self)->shared_from_this();
    const char* uri = webkit_web_view_get_uri(view);
    trace_load(*webview, webview->own_, event);
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            webview->committed_ = false;
            break;
        case WEBKIT_LOAD_COMMITTED:
            webview->committed_ = true;
            webview->committed_uri_ = uri ? uri : "";
            if (!webview->own_) {
                if (!webview->framed_)
                    webview->watch_first_frame();
                if (auto window = webview->window_.lock())
                    window->child_committed();
            }
            return;
        case WEBKIT_LOAD_FINISHED:
            webview->committed_ = true;
            break;
        default:
            return;
    }
    auto url = parse_url(uri ? uri : "");
    if (!url)
        return;
    detail::notify_page_load(
        *webview,
        PageLoadEvent{event == WEBKIT_LOAD_STARTED ? PageLoadKind::Started : PageLoadKind::Finished,
                      *url});
}

void NativeWebview::on_title(GObject* object, GParamSpec*, gpointer self) {
    auto webview = static_cast<NativeWebview*>(self)->shared_from_this();
    const char* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(object));
    detail::notify_title_changed(*webview, title ? title : "");
}

void NativeWebview::on_uri(GObject* object, GParamSpec*, gpointer self) {
    auto* webview = static_cast<NativeWebview*>(self);
    // Same-document changes (pushState, fragments) arrive only here. Anything that changes the
    // origin is a load that has not committed yet, whatever order WebKit reports it in.
    if (!webview->committed_)
        return;
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(object));
    if (uri && keeps_origin(webview->committed_uri_, uri))
        webview->committed_uri_ = uri;
}

void NativeWebview::watch_first_frame() {
    auto* watch = new FrameWatch{weak_from_this(), ++commits_};
    webkit_web_view_call_async_javascript_function(view(), FIRST_FRAME_SCRIPT, -1, nullptr,
                                                   BRIDGE_WORLD, nullptr, cancellable_.get(),
                                                   on_first_frame, watch);
}

void NativeWebview::on_first_frame(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<FrameWatch> watch(static_cast<FrameWatch*>(data));
    glib::ErrorSlot error;
    // The script's value says nothing; only whether it ran.
    const auto value =
        glib::GRef<JSCValue>::adopt(webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, error.out()));
    // A page that went before it drew (or a view that closed) has nothing to say.
    const bool drawn = !error;
    auto owner = watch->owner.lock();
    if (drawn && owner && !owner->closed)
        owner->framed(watch->commit);
}

void NativeWebview::framed(unsigned commit) {
    if (framed_ || commit != commits_)
        return;
    framed_ = true;
    if (tab_trace_on())
        trace_tab("web view " + label() + ": first frame drawn");
    if (auto window = window_.lock())
        window->child_framed(*this);
}

gboolean NativeWebview::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog,
                                         gpointer self) {
    auto* webview = static_cast<NativeWebview*>(self);
    if (!webview->own_)
        return FALSE;
    auto window = webview->window_.lock();
    return show_script_dialog(window ? window->gtk_window() : nullptr, dialog);
}

gboolean NativeWebview::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto* webview = static_cast<NativeWebview*>(self);
    if (tab_trace_on() && event->type == GDK_BUTTON_PRESS)
        start_tab_trace("press in web view " + webview->label());
    if (auto window = webview->window_.lock())
        window->remember_press(*event);
    return FALSE;
}

gboolean NativeWebview::on_key_press_traced(GtkWidget*, GdkEventKey* event, gpointer self) {
    const char* name = gdk_keyval_name(event->keyval);
    start_tab_trace(std::string("key ") + (name ? name : "?") + " in web view " +
                    static_cast<NativeWebview*>(self)->label());
    return FALSE;
}

void NativeWebview::on_resource_traced(WebKitWebView* view, WebKitWebResource* resource,
                                       WebKitURIRequest*, gpointer self) {
    // The page's own request only: the one for the address the view is loading.
    const char* uri = webkit_web_resource_get_uri(resource);
    const char* loading = webkit_web_view_get_uri(view);
    if (!uri || !loading || std::string_view(uri) != loading)
        return;
    const std::string label = static_cast<NativeWebview*>(self)->label();
    trace_tab("web view " + label + ": page request sent");
    g_signal_connect_data(
        resource, "notify::response", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer name) {
            trace_tab("web view " + *static_cast<std::string*>(name) + ": page response");
        }),
        new std::string(label),
        [](gpointer name, GClosure*) { delete static_cast<std::string*>(name); }, GConnectFlags(0));
}

gboolean NativeWebview::on_draw_traced(GtkWidget*, cairo_t*, gpointer self) {
    auto* webview = static_cast<NativeWebview*>(self);
    if (std::exchange(webview->trace_draw_, false))
        trace_tab("web view " + webview->label() + ": drawn in place");
    return FALSE;
}

gboolean NativeWebview::on_button_release(GtkWidget*, GdkEventButton* event, gpointer self) {
    if (auto window = static_cast<NativeWebview*>(self)->window_.lock())
        window->remember_release(*event);
    return FALSE;
}

}  // namespace host::gtk
