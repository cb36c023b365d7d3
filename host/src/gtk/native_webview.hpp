// A host web view on WebKitGTK: the page scripts and the bridge injected at document start in
// the top frame, page calls relayed from the bridge's private world to the core with the
// committed main-frame address, page-load / title / new-window / navigation reports, the
// program's own page for a page that failed, script evaluation, and (for a window's own web
// view) script dialogs as GTK dialogs over the window.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/backend.hpp"
#include "core/glib_owners.hpp"
#include "gtk/child_stage.hpp"
#include "gtk/compat.hpp"

namespace host::gtk {

class GtkBackend;
class NativeWindow;

// The metadata script of one web view: window.__HOST_METADATA__ with both labels, JSON-escaped.
std::string metadata_script(std::string_view window_label, std::string_view webview_label);

class NativeWebview final : public detail::WebviewImpl,
                            public std::enable_shared_from_this<NativeWebview> {
  public:
    struct Spec {
        std::string label;
        std::string url;
        LogicalPosition position;
        LogicalSize size;
        std::vector<std::string> page_scripts;
        bool own = false;  // the window's own web view (same label as the window)
    };
    static Result<std::shared_ptr<NativeWebview>> create(
        GtkBackend& backend, const std::shared_ptr<NativeWindow>& window, const Spec& spec);
    ~NativeWebview() override;

    Status set_bounds(LogicalPosition position, LogicalSize size) override;
    Status show() override;
    Status hide() override;
    Status focus() override;
    Status close() override;
    Status reload() override;
    Status navigate(const Url& url) override;
    Status eval(const std::string& script) override;
    Status eval_with_result(const std::string& script,
                            std::function<void(std::string json)> on_result) override;

    WebKitWebView* view() const { return view_ ? WEBKIT_WEB_VIEW(view_.get()) : nullptr; }
    bool is_own() const { return own_; }
    // The window's own web view fills the client area until it is given bounds of its own.
    void fill(int width, int height);
    // Starts the page load that `create` held back, if it still waits; the window calls it
    // when its first child web view has asked for its page.
    void start_held_load();

    // A child web view's place as its window's stage decides it: out of sight but drawing
    // (parked), at its bounds above its siblings, or hidden.
    ChildStage::Id stage_id() const { return stage_id_; }
    void set_stage_id(ChildStage::Id id) { stage_id_ = id; }
    void park();
    void place();
    void conceal();

  private:
    NativeWebview(GtkBackend& backend, const std::shared_ptr<NativeWindow>& window,
                  const Spec& spec);
    // Its life and requests (native_webview.cpp).
    Status usable() const;
    void connect_signals();
    void install_scripts(const std::vector<std::string>& page_scripts);
    void hold_load(std::string url);
    void drop_held_load();
    // Moves the view within the window's GtkFixed, when it is not there already.
    void move_to(int x, int y);
    static void on_widget_destroy(GtkWidget*, gpointer self);

    // What its page reports (webview_events.cpp).
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_title(GObject*, GParamSpec*, gpointer self);
    static void on_uri(GObject*, GParamSpec*, gpointer self);
    // Asks the committed page when it has drawn, so a child waiting for its first frame can be
    // shown; `commit` names the commit that asked.
    void watch_first_frame();
    void framed(unsigned commit);
    static void on_first_frame(GObject* source, GAsyncResult* result, gpointer data);
    static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean on_key_press_traced(GtkWidget*, GdkEventKey* event, gpointer self);
    static gboolean on_draw_traced(GtkWidget*, cairo_t*, gpointer self);
    static void on_resource_traced(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*,
                                   gpointer self);

    // The page's calls through the bridge (page_calls.cpp).
    static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer self);
    void handle_call(JSCValue* message, WebKitScriptMessageReply* reply);

    // Its navigation and window policy (webview_policy.cpp).
    void refuse_drops();
    NewWindowResponse ask_new_window(const std::string& uri);
    GtkWidget* open_popup();
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
    // Whether the navigation handler refuses a navigation or the response that ends one.
    bool refuses_navigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);

    // Its recovery from failed loads and ended web processes (webview_recovery.cpp).
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                   gpointer self);
    static gboolean on_tls_failed(WebKitWebView*, gchar* uri, GTlsCertificate*,
                                  GTlsCertificateFlags, gpointer self);
    // Shows the failed-page handler's document for the failure; false when there is none.
    bool show_failed_page(const PageFailure& failure);
    static void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                      gpointer self);
    // A web process that ended takes its page along: the view is reloaded once, and when it
    // ends again soon after, it shows the failed-page handler's document instead, so a page
    // that keeps crashing its process never turns into a loop of reloads.
    void recover_from_process_end(WebKitWebProcessTerminationReason reason);

    GtkBackend& backend_;
    std::weak_ptr<NativeWindow> window_;
    bool own_;
    glib::GRef<WebKitUserContentManager> content_;
    glib::GRef<GtkWidget> view_;
    glib::GRef<GCancellable> cancellable_;
    std::vector<glib::SignalConnection> signals_;
    LogicalPosition position_;
    LogicalSize size_;
    bool placed_ = false;        // given bounds by the core (own web view: else it fills)
    std::string committed_uri_;  // the main frame's address as last committed
    bool committed_ = false;     // false between a load's start and its commit
    bool allow_popup_ = false;   // the new-window policy let the next `create` through
    std::optional<std::chrono::steady_clock::time_point> reloaded_after_crash_;
    std::optional<std::string> held_url_;  // the page load that waits for the first child
    guint hold_timer_ = 0;                 // ends the wait when no child comes
    ChildStage::Id stage_id_ = 0;          // a child's name on its window's stage
    bool parked_ = false;                  // kept out of sight while it draws
    bool framed_ = false;                  // has drawn a frame of a page it committed
    unsigned commits_ = 0;                 // main-frame commits so far
    bool trace_draw_ = false;              // the tab trace awaits its first draw in place
};

}  // namespace host::gtk
