// The in-memory backend's test controls: run an application on a thread of its own, fire page,
// window and tray events, call commands as a page, make host requests fail, read back the records.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/app.hpp"
#include "host/command.hpp"
#include "host/context.hpp"
#include "host/download.hpp"
#include "host/tray.hpp"
#include "host/webview.hpp"
#include "host/window.hpp"

namespace host::sim {

// Host requests that a test can make fail (`Sim::fail`).
enum class Request {
    Post,  // posting a task to the main thread from another thread
    CreateWindow,
    CreateWebview,  // a child web view
    WindowShow,
    WindowHide,
    WindowMinimize,
    WindowUnminimize,
    WindowMaximize,
    WindowUnmaximize,
    WindowSetFocus,
    IsMaximized,
    IsMinimized,
    IsVisible,
    ScaleFactor,
    InnerSize,
    StartDragging,
    DestroyWindow,
    WebviewBounds,
    WebviewShow,
    WebviewHide,
    WebviewFocus,
    WebviewClose,
    WebviewReload,
    WebviewNavigate,
    WebviewEval,  // both kinds of script evaluation
    MenuItem,
    MenuSeparator,
    Menu,
    TrayIcon,
    OpenUrl,
    SingleInstance,
};

// What the sim remembers of a window (a copy, taken under the sim's lock).
struct WindowRecord {
    std::string label;
    std::string title;
    std::string page_url;
    LogicalSize logical_size;  // as created
    PhysicalSize inner_size;   // physical pixels; changed by `Sim::resize_window`
    double scale_factor = 1.0;
    bool visible = false;
    bool focused = false;
    bool maximized = false;
    bool minimized = false;
    bool decorations = true;
    bool destroyed = false;
    int drag_count = 0;                   // start_dragging requests
    std::vector<WindowMessage> messages;  // every message carried out, in order
};

struct DeliveredEvent {
    std::string event;
    std::string payload;  // compact JSON
};

struct WebviewRecord {
    std::string label;
    std::string window_label;
    std::string url;  // the current address
    LogicalPosition position;
    LogicalSize size;
    bool visible = true;
    bool focused = false;  // at most one web view has the focus
    bool closed = false;
    int reload_count = 0;
    std::vector<std::string> navigations;   // addresses given to navigate_webview
    std::vector<std::string> failed_pages;  // documents shown in place of pages that failed
    std::vector<std::string> scripts;       // every script evaluated, in order (event scripts too)
    std::vector<DeliveredEvent> events;     // the events dispatched to this page
    // The scripts given at the start of every page: the context's, then the facilities'.
    std::vector<std::string> page_scripts;
};

struct TrayRecord {
    std::string id;
    std::optional<IconImage> icon;
    std::optional<Menu> menu;
    std::string tooltip;
    bool menu_on_left_click = true;
};

struct NativeEvent {
    std::string event;
    std::string payload;
};

struct Answer {
    std::string key;
    std::string webview_label;
    CommandResult result;
};

struct ExitRequest {
    std::optional<int> code;
    bool vetoed = false;
};

// A command call made as a page (designated initializers keep unnamed members at their defaults:
// `{.key = "list_tabs", .webview_label = "tab-1"}`).
struct PageCallSpec {
    std::string key;
    std::string args_json = "{}";
    std::string webview_label = "main";
    std::optional<std::string> page_url = std::nullopt;  // default: the web view's current address
    std::optional<bool> local =
        std::nullopt;  // default: whether the address has the application origin
};

// The sim of one application. Every method may be called from any thread. Methods that fire
// something run it on the application's main thread and return once it ran there (at once when
// called on the main thread); after the loop has ended they do nothing.
class Sim {
  public:
    struct State;
    explicit Sim(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // The application, while it exists.
    AppHandle app() const;

    // ---- failures on demand ----
    // Makes the request fail, for the web view or window with this label (empty: every one),
    // until healed. The error is the host's Failed error "sim: <request> failed" (PostFailed for
    // Post).
    void fail(Request request, std::string label = {});
    void heal(Request request);
    void heal_all();

    // ---- page and window events ----
    // The JSON text each script evaluated with a result in the web view yields (default "null").
    void set_script_results(std::string webview_label,
                            std::function<std::string(const std::string& script)> results);
    // Applies to the window now and to later size reports.
    void set_scale_factor(const std::string& window_label, double factor);
    void fire_title_change(const std::string& webview_label, std::string title);
    // Started and Finished also set the web view's current address.
    void fire_page_load(const std::string& webview_label, PageLoadKind kind, const Url& url);
    // The handler's answer (Deny when there is none or the loop has ended).
    NewWindowResponse fire_new_window(const std::string& webview_label, const Url& url,
                                      NewWindowFeatures features = {});
    // A navigation the page starts (a link, location.href, a redirect): the navigation handler's
    // answer (Allow when there is none). An allowed one sets the web view's current address.
    NavigationDecision fire_navigation(const std::string& webview_label, const Url& url);
    // A download the page starts: the download handler's answer (refused when there is none).
    // A test ends an allowed one by calling its `on_end` (on the loop, as the host would).
    DownloadResponse fire_download(const std::string& webview_label, DownloadRequest request);
    // The same for an address as the engine names it, which need not parse.
    NavigationDecision fire_navigation(const std::string& webview_label, std::string address);
    // A page that could not be shown: the failed-page handler's document, which the web view then
    // shows (kept in `failed_pages`), or nothing.
    std::optional<std::string> fire_page_failure(const std::string& webview_label,
                                                 const PageFailure& failure);
    // A key pressed while the window has the keyboard: whether its key handler took it.
    bool press_key(const std::string& window_label, const KeyPress& key);
    // Sets the physical inner size and reports a Resized event.
    void resize_window(const std::string& window_label, PhysicalSize size);
    // A close request from the system; true when nobody vetoed and the window went away.
    bool request_close(const std::string& window_label);
    void fire_window_event(const std::string& window_label, WindowEventKind kind);
    // A command call; the future gets the reply (compact JSON or the error text).
    std::future<CommandResult> call(PageCallSpec spec);
    // The same, waiting; nothing when no reply came in time (the process may be ending).
    std::optional<CommandResult> call_and_wait(
        PageCallSpec spec, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The common case: a call from the web view's current page.
    std::optional<CommandResult> invoke(std::string key, std::string args_json = "{}",
                                        std::string webview_label = "main");
    void second_launch(std::vector<std::string> args, std::string cwd);
    // A pick in a tray icon's menu, or an icon event; tray_id empty: the first tray icon.
    void pick_tray_menu(const std::string& item_id, const std::string& tray_id = {});
    void fire_tray_icon_event(const TrayIconEvent& event, const std::string& tray_id = {});
    // Runs `task` on the main thread and waits for it; false when the loop no longer runs.
    bool run_on_loop(std::function<void()> task);
    // Waits until every task posted to the main thread before this call has run.
    bool sync();

    // ---- read back ----
    std::optional<WindowRecord> window(const std::string& label) const;
    std::vector<WindowRecord> windows() const;
    std::optional<WebviewRecord> webview(const std::string& label) const;
    std::vector<WebviewRecord> webviews() const;
    std::vector<TrayRecord> trays() const;
    std::vector<NativeEvent> native_events() const;
    std::vector<Answer> answers() const;
    std::vector<std::string> stderr_lines() const;
    std::vector<std::string> opened_urls() const;
    std::vector<DesktopNotification> notifications() const;
    std::vector<ExitRequest> exit_requests() const;
    int restart_count() const;
    std::optional<std::string> single_instance_identifier() const;

    const std::shared_ptr<State>& state() const { return state_; }

  private:
    std::shared_ptr<State> state_;
};

// The sim the next application built with the sim backend takes (a fresh one when none is
// pending), so failures and script results can be set before the program starts.
std::shared_ptr<Sim> prepare();
// The sim of the most recently built application, or null.
std::shared_ptr<Sim> current();

// ---- the update service's network ----

// How long an update request waits for its connection and for its next byte. Tests shorten
// them so that a stalled server shows in seconds; every request from then on uses them.
struct HttpTimeLimits {
    std::chrono::milliseconds connect;
    std::chrono::milliseconds stall;
};
HttpTimeLimits http_time_limits();
void set_http_time_limits(HttpTimeLimits limits);

// ---- test contexts ----

using AccessRule = std::function<bool(const CallerInfo& caller, std::string_view command_key)>;
// An access policy that allows what `rule` says, with this global scope for "opener".
std::shared_ptr<const AccessPolicy> make_access_policy(AccessRule rule, Scope opener_scope = {});
// Allows every call; the opener scope allows http, https, mailto and tel addresses.
std::shared_ptr<const AccessPolicy> allow_all_access();
// A context with a small manifest ("KIV Test", version "0.1.3", "com.kiv.test"), a 2x2 window
// icon, no assets, and the given access policy.
AppContext make_test_context(std::shared_ptr<const AccessPolicy> access = allow_all_access());

// One application built from `builder` and run on a thread of its own, which is its main thread.
// One at a time per process.
class TestApp {
  public:
    TestApp(ApplicationBuilder builder, AppContext context, RunEventCallback on_run_event = {});
    ~TestApp();
    TestApp(const TestApp&) = delete;
    TestApp& operator=(const TestApp&) = delete;

    Sim& sim() const { return *sim_; }
    const std::shared_ptr<Sim>& sim_ptr() const { return sim_; }
    // Null until built, and when the build failed.
    AppHandle app() const;
    // The build's error, once the build has failed.
    std::optional<Error> build_error() const;
    // True once the set-up step ran and the Ready event was delivered.
    bool wait_until_ready(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits for `run_application` to return by itself; its value.
    std::optional<int> wait_for_end(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Ends the loop without an exit request (no veto applies) and waits for the thread; the value
    // `run_application` returned. Idempotent.
    int stop();

  private:
    struct Run;
    std::shared_ptr<Sim> sim_;
    std::shared_ptr<Run> run_;
    std::thread thread_;
};

}  // namespace host::sim
