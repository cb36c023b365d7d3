// A web view's life and the core's requests: its creation (or its take-over of the view made
// ahead for its site), the held first page, its place in the window, and bounds, show, hide,
// focus, close, reload, navigate and eval. Each web view has a user content manager of its own,
// because the metadata script names the web view; the bridge's message handler exists only in
// the bridge's private world, so neither the page's own scripts nor any frame but the top one
// can post to it.
#include "gtk/native_webview.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "core/app_core.hpp"
#include "gtk/gtk_backend.hpp"
#include "gtk/native_window.hpp"
#include "gtk/page_bridge.hpp"
#include "gtk/spare_view.hpp"
#include "gtk/web_profile.hpp"
#include "host/startup_trace.hpp"

namespace host::gtk {

// Generated from host/page/inject/bridge.js.
std::span<const std::string_view> bridge_scripts();

namespace {

int logical_pixels(double value) {
    return static_cast<int>(std::lround(std::max(0.0, value)));
}

void add_user_script(WebKitUserContentManager* content, const std::string& source,
                     const char* world) {
    WebKitUserScript* script =
        world
            ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

struct PendingEval {
    std::weak_ptr<NativeWebview> owner;
    std::function<void(std::string)> on_result;
};

// The JSON text of a script's value; "null" for undefined, for values without a JSON form and
// for scripts that threw.
std::string result_json(JSCValue* value) {
    if (!value || jsc_value_is_undefined(value))
        return "null";
    // The common answer (the theme probe's, several times a second) is a string: quoted here,
    // without running the page context's JSON.stringify in this process.
    if (jsc_value_is_string(value)) {
        // keeps embedded NULs
        const glib::Owned<GBytes> bytes(jsc_value_to_string_as_bytes(value));
        gsize size = 0;
        const auto* data =
            bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : nullptr;
        return serialize_json(nlohmann::ordered_json(std::string(data ? data : "", size)));
    }
    const glib::OwnedText json(jsc_value_to_json(value, 0));
    if (!json) {
        jsc_context_clear_exception(jsc_value_get_context(value));
        return "null";
    }
    return json.get();
}

void on_eval_done(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingEval> pending(static_cast<PendingEval*>(data));
    glib::ErrorSlot error;
    const auto value = glib::GRef<JSCValue>::adopt(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
    const bool cancelled = g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
    std::string json = result_json(value.get());
    auto owner = pending->owner.lock();
    if (cancelled || !owner || owner->closed)
        return;
    pending->on_result(std::move(json));
}

// A child waiting for its first frame is kept this far left of the window's client area, where
// it lays out and draws at its size without being seen or widening the window's natural size.
constexpr int PARK_MARGIN = 16;

// A child web view already showing a page of the origin that `url` names: a new child web view
// for that origin shares its web process, so each further tab of one site costs a page, not a
// process. Pages of one origin may script each other anyway, so nothing is opened up by it; a
// crash of that process ends the pages of all of them, and each view reports it. The window's
// own web view (the application origin's chrome page) never shares with tabs.
WebKitWebView* process_peer(GtkBackend& backend, const std::string& url) {
    for (const auto& impl : backend.core().all_webviews()) {
        auto* peer = dynamic_cast<NativeWebview*>(impl.get());
        if (!peer || peer->closed || !peer->view() || peer->is_own())
            continue;
        const char* shown = webkit_web_view_get_uri(peer->view());
        if (shown && same_origin(shown, url))
            return peer->view();
    }
    return nullptr;
}

}  // namespace

std::string metadata_script(std::string_view window_label, std::string_view webview_label) {
    nlohmann::ordered_json metadata = {{"windowLabel", window_label},
                                       {"webviewLabel", webview_label}};
    return "window.__HOST_METADATA__ = " + serialize_json(metadata) + ";";
}

NativeWebview::NativeWebview(GtkBackend& backend, const std::shared_ptr<NativeWindow>& window,
                             const Spec& spec)
    : WebviewImpl(spec.label, window->label()),
      backend_(backend),
      window_(window),
      own_(spec.own),
      position_(spec.position),
      size_(spec.size),
      placed_(!spec.own) {}

NativeWebview::~NativeWebview() {
    if (hold_timer_)
        g_source_remove(hold_timer_);
    if (cancellable_)
        g_cancellable_cancel(cancellable_.get());
    signals_.clear();
    if (view_ && !own_)
        gtk_widget_destroy(view_.get());
}

Result<std::shared_ptr<NativeWebview>> NativeWebview::create(
    GtkBackend& backend, const std::shared_ptr<NativeWindow>& window, const Spec& spec) {
    WebProfile* profile = HOST_TRY(backend.profile());
    auto webview = owned_on_main_thread(backend, new NativeWebview(backend, window, spec));
    // The view made ahead for the site, when there is one, has its page in the site's web
    // process already; only the scripts that name this view are still to come.
    auto spare = spec.own ? std::nullopt : window->take_spare(spec.url);
    webview->content_ =
        spare ? std::move(spare->content)
              : glib::GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    webview->install_scripts(spec.page_scripts);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            webview->content_.get(), BRIDGE_HANDLER, BRIDGE_WORLD)) {
        if (spare)
            gtk_widget_destroy(spare->view.get());
        return host_error(ErrorKind::Failed, "cannot register the page bridge of " + spec.label);
    }
    if (spare) {
        webview->view_ = std::move(spare->view);
    } else {
        WebKitWebView* peer = spec.own ? nullptr : process_peer(backend, spec.url);
        // A related view takes its web context from the peer.
        webview->view_ = glib::GRef<GtkWidget>::share(GTK_WIDGET(
            peer ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", peer, "user-content-manager",
                                webview->content_.get(), nullptr)
                 : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                spec.own ? profile->chrome_context() : profile->context(),
                                "user-content-manager", webview->content_.get(), nullptr)));
    }
    webview->cancellable_ = glib::GRef<GCancellable>::adopt(g_cancellable_new());
    webview->connect_signals();
    GtkWidget* view = webview->view_.get();
    if (spec.own)
        webview->refuse_drops();
    gtk_widget_set_size_request(view, logical_pixels(spec.size.width),
                                logical_pixels(spec.size.height));
    if (gtk_widget_get_parent(view) == GTK_WIDGET(window->fixed()))
        gtk_fixed_move(window->fixed(), view, logical_pixels(spec.position.x),
                       logical_pixels(spec.position.y));
    else
        gtk_fixed_put(window->fixed(), view, logical_pixels(spec.position.x),
                      logical_pixels(spec.position.y));
    // A child is shown where its window's stage puts it.
    if (spec.own)
        gtk_widget_show(view);
    if (spec.own && backend.take_first_page()) {
        webview->hold_load(spec.url);
        if (startup_trace_on())
            trace_startup("web view " + spec.label + ": created, its page waits for a child view");
        return webview;
    }
    webkit_web_view_load_uri(webview->view(), spec.url.c_str());
    if (startup_trace_on())
        trace_startup("web view " + spec.label + ": created, loading");
    if (tab_trace_on())
        trace_tab("web view " + spec.label + ": created" + (spare ? " (made ahead)" : "") +
                  ", loading");
    return webview;
}

// The process's first page load does WebKit's own start-up work on the main thread (the network
// process, a display probe: 60-90 ms here), and the web process it launches comes up before
// the others. The first window's own page is the small local one, while the user waits for the
// page of its first child view, the first tab, which loads about a tenth sooner when its load
// is the first. So the first window's page waits until a child view has asked for its page, and
// no longer than this when none comes.
constexpr guint FIRST_PAGE_HOLD_MS = 500;

void NativeWebview::hold_load(std::string url) {
    held_url_ = std::move(url);
    hold_timer_ = g_timeout_add_full(
        G_PRIORITY_DEFAULT, FIRST_PAGE_HOLD_MS,
        [](gpointer data) -> gboolean {
            if (auto webview = static_cast<std::weak_ptr<NativeWebview>*>(data)->lock()) {
                webview->hold_timer_ = 0;
                webview->start_held_load();
            }
            return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<NativeWebview>(weak_from_this()),
        [](gpointer data) { delete static_cast<std::weak_ptr<NativeWebview>*>(data); });
}

void NativeWebview::drop_held_load() {
    held_url_.reset();
    if (hold_timer_)
        g_source_remove(std::exchange(hold_timer_, 0));
}

void NativeWebview::start_held_load() {
    if (!held_url_)
        return;
    const std::string url = std::move(*held_url_);
    drop_held_load();
    if (!view_ || closed)
        return;
    webkit_web_view_load_uri(view(), url.c_str());
    if (startup_trace_on())
        trace_startup("web view " + label() + ": loading");
}

void NativeWebview::install_scripts(const std::vector<std::string>& page_scripts) {
    WebKitUserContentManager* content = content_.get();
    add_user_script(content, metadata_script(window_label(), label()), nullptr);
    // The context's page API scripts, then those of the registered facilities.
    for (const auto& script : page_scripts)
        add_user_script(content, script, nullptr);
    for (std::string_view bridge : bridge_scripts())
        add_user_script(content, std::string(bridge), BRIDGE_WORLD);
}

void NativeWebview::connect_signals() {
    GtkWidget* v = view_.get();
    signals_.emplace_back(
        content_.get(),
        (std::string("script-message-with-reply-received::") + BRIDGE_HANDLER).c_str(),
        G_CALLBACK(on_message), this);
    signals_.emplace_back(v, "load-changed", G_CALLBACK(on_load_changed), this);
    signals_.emplace_back(v, "load-failed", G_CALLBACK(on_load_failed), this);
    signals_.emplace_back(v, "load-failed-with-tls-errors", G_CALLBACK(on_tls_failed), this);
    signals_.emplace_back(v, "notify::title", G_CALLBACK(on_title), this);
    signals_.emplace_back(v, "notify::uri", G_CALLBACK(on_uri), this);
    signals_.emplace_back(v, "create", G_CALLBACK(on_create), this);
    signals_.emplace_back(v, "decide-policy", G_CALLBACK(on_decide_policy), this);
    signals_.emplace_back(v, "script-dialog", G_CALLBACK(on_script_dialog), this);
    signals_.emplace_back(v, "button-press-event", G_CALLBACK(on_button_press), this);
    signals_.emplace_back(v, "button-release-event", G_CALLBACK(on_button_release), this);
    signals_.emplace_back(v, "destroy", G_CALLBACK(on_widget_destroy), this);
    signals_.emplace_back(v, "web-process-terminated", G_CALLBACK(on_process_terminated), this);
    if (tab_trace_on()) {
        signals_.emplace_back(v, "key-press-event", G_CALLBACK(on_key_press_traced), this);
        signals_.emplace_back(v, "draw", G_CALLBACK(on_draw_traced), this, G_CONNECT_AFTER);
        signals_.emplace_back(v, "resource-load-started", G_CALLBACK(on_resource_traced), this);
    }
}

Status NativeWebview::usable() const {
    if (!view_ || closed)
        return std::unexpected(Error{ErrorKind::WebviewNotFound, "webview not found: " + label()});
    return {};
}

Status NativeWebview::set_bounds(LogicalPosition position, LogicalSize size) {
    if (auto ok = usable(); !ok)
        return ok;
    position_ = position;
    size_ = size;
    placed_ = true;
    gtk_widget_set_size_request(view_.get(), logical_pixels(size.width),
                                logical_pixels(size.height));
    move_to(parked_ ? -logical_pixels(size.width) - PARK_MARGIN : logical_pixels(position.x),
            logical_pixels(position.y));
    return {};
}

void NativeWebview::fill(int width, int height) {
    if (!view_ || placed_)
        return;
    size_ = {static_cast<double>(width), static_cast<double>(height)};
    gtk_widget_set_size_request(view_.get(), width, height);
}

void NativeWebview::move_to(int x, int y) {
    auto window = window_.lock();
    GtkWidget* v = view_.get();
    if (!window || !v || gtk_widget_get_parent(v) != GTK_WIDGET(window->fixed()))
        return;
    // GtkFixed lays all its children out again on every move, even one to where a child is.
    int now_x = 0, now_y = 0;
    gtk_container_child_get(GTK_CONTAINER(window->fixed()), v, "x", &now_x, "y", &now_y, nullptr);
    if (now_x != x || now_y != y)
        gtk_fixed_move(window->fixed(), v, x, y);
}

void NativeWebview::park() {
    if (!view_)
        return;
    parked_ = true;
    move_to(-logical_pixels(size_.width) - PARK_MARGIN, logical_pixels(position_.y));
    gtk_widget_show(view_.get());
    if (tab_trace_on())
        trace_tab("web view " + label() + ": out of sight until it has drawn");
}

void NativeWebview::place() {
    if (!view_)
        return;
    parked_ = false;
    const int x = logical_pixels(position_.x), y = logical_pixels(position_.y);
    move_to(x, y);
    gtk_widget_show(view_.get());
    // The shown view must be above the others.
    if (auto window = window_.lock())
        window->raise_child(view_.get(), x, y);
    if (tab_trace_on()) {
        trace_draw_ = true;
        trace_tab("web view " + label() + ": in place");
    }
}

void NativeWebview::conceal() {
    if (view_)
        gtk_widget_hide(view_.get());
}

Status NativeWebview::show() {
    if (auto ok = usable(); !ok)
        return ok;
    // The window's own web view stays at the bottom; a child goes where its window's stage says.
    if (auto window = window_.lock(); window && !own_)
        window->show_child(*this);
    else
        gtk_widget_show(view_.get());
    return {};
}

Status NativeWebview::hide() {
    if (auto ok = usable(); !ok)
        return ok;
    if (auto window = window_.lock(); window && !own_)
        window->hide_child(*this);
    else
        gtk_widget_hide(view_.get());
    return {};
}

Status NativeWebview::focus() {
    if (auto ok = usable(); !ok)
        return ok;
    gtk_widget_grab_focus(view_.get());
    return {};
}

Status NativeWebview::close() {
    if (auto ok = usable(); !ok)
        return ok;
    if (own_)
        return host_error(ErrorKind::Unsupported,
                          "the web view " + label() + " closes only with its window");
    g_cancellable_cancel(cancellable_.get());
    signals_.clear();
    gtk_widget_destroy(view_.get());
    view_.reset();
    if (auto window = window_.lock())
        window->child_gone(*this);
    return {};
}

Status NativeWebview::reload() {
    if (auto ok = usable(); !ok)
        return ok;
    // Nothing has loaded yet to reload: the held page is what the view shows next.
    if (held_url_) {
        start_held_load();
        return {};
    }
    webkit_web_view_reload(view());
    return {};
}

Status NativeWebview::navigate(const Url& url) {
    if (auto ok = usable(); !ok)
        return ok;
    drop_held_load();
    webkit_web_view_load_uri(view(), url.str().c_str());
    return {};
}

Status NativeWebview::eval(const std::string& script) {
    if (auto ok = usable(); !ok)
        return ok;
    webkit_web_view_evaluate_javascript(view(), script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    return {};
}

Status NativeWebview::eval_with_result(const std::string& script,
                                       std::function<void(std::string json)> on_result) {
    if (auto ok = usable(); !ok)
        return ok;
    auto* pending = new PendingEval{weak_from_this(), std::move(on_result)};
    webkit_web_view_evaluate_javascript(view(), script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, cancellable_.get(), on_eval_done,
                                        pending);
    return {};
}

void NativeWebview::on_widget_destroy(GtkWidget*, gpointer self) {
    auto* webview = static_cast<NativeWebview*>(self);
    // Its window went and took it along; every later request answers "not found".
    g_cancellable_cancel(webview->cancellable_.get());
    webview->signals_.clear();
    webview->view_.reset();
}

}  // namespace host::gtk
