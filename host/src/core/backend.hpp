// The seam between the host's backend-independent core and a backend (gtk, sim): the records and
// operations a backend implements, and the entry points through which it reports back to the core.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/app.hpp"
#include "host/command.hpp"
#include "host/context.hpp"
#include "host/data.hpp"
#include "host/error.hpp"
#include "host/tray.hpp"
#include "host/webview.hpp"
#include "host/window.hpp"

// Threading contract, once for every backend
// -------------------------------------------
// Every virtual operation below, except `Backend::post`, is called by the core on the main
// thread only (the thread that runs `Backend::run_loop`). The core itself decides, for every
// public request, whether to run it at once (caller on the main thread), to post it (plain
// requests from other threads) or to post and wait (getters and creations from other threads),
// so a backend never checks threads. Likewise the backend calls every `notify_*` entry point on
// the main thread.
//
// Errors: an operation returns the host's `Error`; use `ErrorKind::Failed` with a short English
// text for a request the platform refused, `Unsupported` for something it cannot do at all.
// Nothing may throw out of an operation.

namespace host::detail {

class AppCore;
class WebviewImpl;

// The application origin, under which the embedded assets are served.
inline constexpr std::string_view APP_ORIGIN = "kiv://localhost";

// ---- windows ------------------------------------------------------------------------------

// What the core asks for when it creates a window with its own web view.
struct WindowSpec {
    std::string label;  // the window's label, also its own web view's label
    std::string title;
    LogicalSize inner_size;  // logical pixels
    bool visible = true;
    bool decorations = true;
    std::string page_url;           // e.g. "kiv://localhost/index.html"
    std::optional<IconImage> icon;  // the default window icon, where the context has one
    // Scripts to add at the start of every page of the window's web view (top frame), in order.
    std::vector<std::string> page_scripts;
};

// What the core asks for when it adds a child web view to a window.
struct ChildWebviewSpec {
    std::string label;
    Url url;                   // an external address
    LogicalPosition position;  // logical pixels, relative to the window's client area
    LogicalSize size;
    std::vector<std::string> page_scripts;
};

// A native window. The backend derives from it; the core keeps the records in its registry and
// owns the members marked as the core's. A backend never touches those.
class WindowImpl {
  public:
    virtual ~WindowImpl() = default;
    WindowImpl(const WindowImpl&) = delete;
    WindowImpl& operator=(const WindowImpl&) = delete;

    const std::string& label() const { return label_; }

    // ---- implemented by the backend; main thread only ----
    virtual Status send_message(WindowMessage message) = 0;
    virtual Result<bool> is_maximized() = 0;
    virtual Result<bool> is_minimized() = 0;
    virtual Result<bool> is_visible() = 0;
    virtual Result<double> scale_factor() = 0;      // physical pixels per logical pixel
    virtual Result<PhysicalSize> inner_size() = 0;  // physical pixels
    // Starts a window move driven by the pointer (the page's drag region).
    virtual Status start_dragging() = 0;
    // Destroys the native window at once, without a close request. The backend then reports
    // `notify_window_destroyed` (as it does when the system destroys the window).
    virtual Status destroy() = 0;
    // Adds a child web view; the core registers the returned record.
    virtual Result<std::shared_ptr<WebviewImpl>> add_child_webview(
        const ChildWebviewSpec& spec) = 0;

    // ---- the core's ----
    std::weak_ptr<AppCore> core;
    std::mutex listeners_mutex;
    std::vector<std::function<void(const WindowEvent&)>> listeners;
    KeyHandler on_key;                   // set before the record is registered, then only read
    std::atomic<bool> destroyed{false};  // set on the main thread, read anywhere

  protected:
    explicit WindowImpl(std::string label) : label_(std::move(label)) {}

  private:
    std::string label_;
};

// ---- web views ----------------------------------------------------------------------------

// A native web view: a window's own one or a child. Derived from by the backend, like WindowImpl.
class WebviewImpl {
  public:
    virtual ~WebviewImpl() = default;
    WebviewImpl(const WebviewImpl&) = delete;
    WebviewImpl& operator=(const WebviewImpl&) = delete;

    const std::string& label() const { return label_; }
    const std::string& window_label() const { return window_label_; }

    // ---- implemented by the backend; main thread only ----
    virtual Status set_bounds(LogicalPosition position, LogicalSize size) = 0;
    virtual Status show() = 0;
    virtual Status hide() = 0;
    virtual Status focus() = 0;
    // Removes the web view from its window; the core unregisters it on success.
    virtual Status close() = 0;
    virtual Status reload() = 0;
    virtual Status navigate(const Url& url) = 0;
    // Starts the script in the page's main world and drops its value.
    virtual Status eval(const std::string& script) = 0;
    // Starts a script expression; `on_result` later gets the JSON text of its value, or "null"
    // when the value has no JSON form or the script failed, always on the main thread and at most
    // once. A backend may drop it when the web view goes away first.
    virtual Status eval_with_result(const std::string& script,
                                    std::function<void(std::string json)> on_result) = 0;

    // ---- the core's ----
    std::weak_ptr<AppCore> core;
    TitleChangeHandler on_title_change;  // set before the record is registered, then only read
    PageLoadHandler on_page_load;
    NewWindowHandler on_new_window;
    NavigationHandler on_navigation;
    DownloadHandler on_download;
    FailedPageHandler on_failed_page;
    // Lets go of the handlers, which may hold the application (main thread).
    void drop_handlers();
    // Event subscriptions of the page: event name -> handler ids (`plugin:event|listen`).
    std::mutex subscriptions_mutex;
    std::unordered_map<std::string, std::set<std::uint64_t>> subscriptions;
    std::atomic<bool> closed{false};  // set on the main thread, read anywhere

  protected:
    WebviewImpl(std::string label, std::string window_label)
        : label_(std::move(label)), window_label_(std::move(window_label)) {}

  private:
    std::string label_;
    std::string window_label_;
};

struct CreatedWindow {
    std::shared_ptr<WindowImpl> window;
    std::shared_ptr<WebviewImpl> webview;  // the window's own web view, same label
};

// ---- tray ---------------------------------------------------------------------------------

// A tray icon as the core hands it over. Clicks and picks come back through
// `notify_tray_menu_event` / `notify_tray_icon_event` with this id.
struct TraySpec {
    std::string id;
    std::optional<IconImage> icon;
    std::optional<Menu> menu;
    std::string tooltip;
    bool menu_on_left_click = true;
};

enum class MenuPart { Item, Separator, Menu };

// ---- facility effects ---------------------------------------------------------------------

// What a facility does outside the program: claims the single instance, opens an address with
// the desktop's handler. A real backend carries it out; the sim records it in its place (and
// fails it on request), so a test never reaches the user's session.
struct FacilityEffect {
    std::string_view facility;    // the facility's name in command keys
    std::string_view subject;     // what it acts on: the application's identifier, the address
    std::function<Status()> run;  // the effect itself
};

// ---- the backend --------------------------------------------------------------------------

class Backend {
  public:
    virtual ~Backend() = default;

    // The only operation callable from any thread. Queues the task to the event loop, before or
    // while the loop runs. Once the loop has ended (or the platform refuses), returns PostFailed.
    // A queued task that will never run must be destroyed, not leaked: a caller that waits for
    // it is released by the task's destruction. A task that ran is destroyed soon after.
    virtual Status post(std::function<void()> task) = 0;

    // Runs the event loop on the calling thread, which the core has made the main thread. Calls
    // `on_ready` once from within the loop, before any other queued task; returns after
    // `quit_loop` once the task that called it has returned.
    virtual void run_loop(std::function<void()> on_ready) = 0;
    virtual void quit_loop() = 0;

    virtual Result<CreatedWindow> create_window(const WindowSpec& spec) = 0;

    // Menus are plain records; the backend may refuse a part (the native menu is built only with
    // the tray icon).
    virtual Status prepare_menu_part(MenuPart part) {
        (void)part;
        return {};
    }
    virtual Status create_tray_icon(const TraySpec& spec) = 0;

    // Carries out a facility's effect outside the program; every real backend runs it as given.
    virtual Status run_facility_effect(const FacilityEffect& effect) { return effect.run(); }

    // Shows a desktop notification where the session has a service for them, without waiting
    // for it; nothing where it has none.
    virtual Status show_notification(const DesktopNotification& notification) = 0;

    // Called once, at `build_application`, after the facilities are made (so a second launch
    // hands over and ends before it): connects to the window system.
    virtual Status start_window_system() { return {}; }

    // Called on the main thread after the loop ended for a restart (RESTART_EXIT_CODE), the
    // run-event callback saw the end and the facilities let go of what the new instance needs:
    // start a new instance of the program in place of this one. The real backend does not return
    // on success; the core ends the process when it does.
    virtual void relaunch() = 0;

    // Observation only (the sim records it): an exit request was raised and handed to the
    // run-event callback; `vetoed` tells whether it was refused.
    virtual void on_exit_request(std::optional<int> code, bool vetoed) {
        (void)code;
        (void)vetoed;
    }
};

// The plug: each backend library defines this one function (C linkage so that the backend's
// static library can be forced into the link by name: the backend's CMake target adds
// `LINKER:--undefined=kiv_host_create_backend` to its INTERFACE link options). The core calls it
// once per `build_application`, on the calling thread; the result is owned by the core.
// On failure return null and put the reason in `*error`.
extern "C" Backend* kiv_host_create_backend(AppCore* core, std::string* error);

// The backend's `Backend` of an application (for backends that need to reach their own record).
Backend& backend_of(AppCore& core);
AppHandle handle_of(AppCore& core);

// ---- entry points the backend calls (main thread) -----------------------------------------

// Who made a page call, as the backend knows it: never what the page says of itself.
struct PageCaller {
    std::string webview_label;  // the calling web view
    std::string window_label;   // the window that holds it
    std::string page_url;       // the page's main-frame address, as committed
    bool local = false;         // the page has the application origin (APP_ORIGIN)
};

class AdmittedCall;
// The access check of one page call (`plugin:<facility>|<command>` or a shell command, `key` as
// the page sent it), with the refusal text the page gets. A backend runs it as soon as it knows
// the key and the caller, before it copies or parses any of the call's arguments.
Result<AdmittedCall> admit_page_call(const AppCore& core, std::string key, PageCaller caller);
// Hands an admitted call on with the page's argument object as JSON text ("{}" when none).
// `reply` is called exactly once with the reply (compact JSON text, or a host error). The core
// may call it on any thread (asynchronous commands answer from a worker); the backend marshals
// it to the main thread itself when the platform requires.
void notify_page_call(AppCore& core, AdmittedCall call, std::string args_json,
                      std::function<void(CommandResult result)> reply);

// A page call that the access rules let through. Only admit_page_call makes one and only
// notify_page_call takes one, so no call reaches a command unchecked and none is checked twice;
// it moves but does not copy, so it is handed on once.
class AdmittedCall {
  public:
    AdmittedCall(AdmittedCall&&) = default;
    AdmittedCall& operator=(AdmittedCall&&) = default;
    AdmittedCall(const AdmittedCall&) = delete;
    AdmittedCall& operator=(const AdmittedCall&) = delete;
    ~AdmittedCall() = default;

  private:
    AdmittedCall(std::string key, std::string webview_label, std::string window_label)
        : key_(std::move(key)),
          webview_label_(std::move(webview_label)),
          window_label_(std::move(window_label)) {}
    friend Result<AdmittedCall> admit_page_call(const AppCore&, std::string, PageCaller);
    friend void notify_page_call(AppCore&, AdmittedCall, std::string,
                                 std::function<void(CommandResult)>);

    std::string key_;
    std::string webview_label_;
    std::string window_label_;
};

// The longest argument text of a page call, in UTF-16 code units as pages count (4 MiB); the page
// scripts stop longer calls before they post them.
inline constexpr std::size_t MAX_PAGE_CALL_TEXT = std::size_t{4} << 20;
std::string oversize_call_error(std::string_view key);
// The length of UTF-8 text in UTF-16 code units, as a page counts it.
std::size_t utf16_length(std::string_view text);

void notify_title_changed(WebviewImpl& webview, std::string title);
// Report Started when a new document begins in the main frame (it drops the old page's event
// subscriptions), Finished when it has loaded. For every web view, with or without handler.
void notify_page_load(WebviewImpl& webview, const PageLoadEvent& event);
// The answer decides what the backend does with the page's request: Allow lets the platform open
// its own window, Create hands over the given window (its own web view takes the request), Deny
// drops it. A web view without a new-window handler gets Deny.
NewWindowResponse notify_new_window(WebviewImpl& webview, const Url& url,
                                    const NewWindowFeatures& features);
// Whether a download of the page may go ahead; refused, with one line on standard error, without
// a download handler.
DownloadResponse notify_download(WebviewImpl& webview, const DownloadRequest& request);
// How much of a page's address a line on standard error shows (a data: address can be megabytes).
inline constexpr std::size_t MAX_LOGGED_ADDRESS = 200;
// Whether the web view may navigate to the address, the engine's text of it whether or not it
// parses; Allow without a navigation handler.
NavigationDecision notify_navigation(WebviewImpl& webview, std::string_view address);
// The document to show in place of a page that could not be shown; nothing without a handler,
// and the backend then leaves the page to the web engine.
std::optional<std::string> notify_page_failed(WebviewImpl& webview, const PageFailure& failure);

// A key pressed while the window has the keyboard, before its web views get it: true when the
// window's key handler took it, and the backend then gives it to no web view.
bool notify_key_press(WindowImpl& window, const KeyPress& key);
// Resized (with the new physical inner size), Focused, Unfocused, Moved. Not for close/destroy.
void notify_window_event(WindowImpl& window, WindowEventKind kind, PhysicalSize size = {});
// The user or the system asks to close the window. Returns true when nobody vetoed: the backend
// then destroys the window (and reports `notify_window_destroyed`); false: it keeps it.
bool notify_close_requested(WindowImpl& window);
// The native window is gone. Unregisters it and its web views, tells the listeners, and raises
// an exit request when it was the last window.
void notify_window_destroyed(WindowImpl& window);

void notify_tray_menu_event(AppCore& core, const std::string& tray_id, const std::string& item_id);
void notify_tray_icon_event(AppCore& core, const std::string& tray_id, const TrayIconEvent& event);
// A later launch handed over to this instance (the single-instance facility's listener, or the
// sim): reaches the program's handler.
void notify_second_launch(AppCore& core, std::vector<std::string> args, std::string cwd);

// Sees every line `print_to_stderr` writes, on the writing thread, after the write (the sim
// records them). Null removes it.
void set_stderr_observer(std::function<void(std::string_view line)> observer);

// The script that delivers one event to a page (the core evaluates it in each subscribed web view).
std::string event_dispatch_script(std::string_view event, std::string_view payload_json);

}  // namespace host::detail
