// The sim backend: windows and web views as records, a real event-loop thread with a task queue,
// and every host request checked against the failures a test asked for.
#include <cmath>

#include "host/data.hpp"
#include "sim/sim_state.hpp"

namespace host::sim {

namespace {

// Gives the text of the message that check returns for a failed request; for example, a failure
// asked for on CreateWindow yields "sim: create window failed". A value outside the listed cases
// falls through to "request".
const char* request_name(Request request) {
    switch (request) {
        case Request::Post:
            return "post";
        case Request::CreateWindow:
            return "create window";
        case Request::CreateWebview:
            return "create webview";
        case Request::WindowShow:
            return "window show";
        case Request::WindowHide:
            return "window hide";
        case Request::WindowMinimize:
            return "window minimize";
        case Request::WindowUnminimize:
            return "window unminimize";
        case Request::WindowMaximize:
            return "window maximize";
        case Request::WindowUnmaximize:
            return "window unmaximize";
        case Request::WindowSetFocus:
            return "window set focus";
        case Request::IsMaximized:
            return "is maximized";
        case Request::IsMinimized:
            return "is minimized";
        case Request::IsVisible:
            return "is visible";
        case Request::ScaleFactor:
            return "scale factor";
        case Request::InnerSize:
            return "inner size";
        case Request::StartDragging:
            return "start dragging";
        case Request::DestroyWindow:
            return "destroy window";
        case Request::WebviewBounds:
            return "webview bounds";
        case Request::WebviewShow:
            return "webview show";
        case Request::WebviewHide:
            return "webview hide";
        case Request::WebviewFocus:
            return "webview focus";
        case Request::WebviewClose:
            return "webview close";
        case Request::WebviewReload:
            return "webview reload";
        case Request::WebviewNavigate:
            return "webview navigate";
        case Request::WebviewEval:
            return "webview eval";
        case Request::MenuItem:
            return "menu item";
        case Request::MenuSeparator:
            return "menu separator";
        case Request::Menu:
            return "menu";
        case Request::TrayIcon:
            return "tray icon";
        case Request::OpenUrl:
            return "open url";
        case Request::SingleInstance:
            return "single instance";
    }
    return "request";
}

// Maps each window message to the Request that check looks up, so a test can fail one kind of
// message, such as only minimizing, without failing the others. A value outside the cases falls
// back to WindowShow.
Request message_request(WindowMessage message) {
    switch (message) {
        case WindowMessage::Show:
            return Request::WindowShow;
        case WindowMessage::Hide:
            return Request::WindowHide;
        case WindowMessage::Minimize:
            return Request::WindowMinimize;
        case WindowMessage::Unminimize:
            return Request::WindowUnminimize;
        case WindowMessage::Maximize:
            return Request::WindowMaximize;
        case WindowMessage::Unmaximize:
            return Request::WindowUnmaximize;
        case WindowMessage::SetFocus:
            return Request::WindowSetFocus;
    }
    return Request::WindowShow;
}

// record_if_event takes a script as an event dispatch only when it begins and ends with exactly
// these texts; whatever lies between them is read as the call's argument list.
constexpr std::string_view EVENT_PREFIX = "window.__HOST__ && window.__HOST__.event.__dispatch(";
constexpr std::string_view EVENT_SUFFIX = ");";

// Each request locks the shared state, fails if a test asked it to fail for this label, and only
// then touches the record under the same label. If the label has no record, the request still
// succeeds and changes nothing.
class SimWebview : public detail::WebviewImpl {
  public:
    SimWebview(std::shared_ptr<Sim::State> state, SimBackend& backend, std::string label,
               std::string window_label)
        : WebviewImpl(std::move(label), std::move(window_label)),
          state_(std::move(state)),
          backend_(backend) {}

    Status set_bounds(LogicalPosition position, LogicalSize size) override {
        return update(Request::WebviewBounds, [&](WebviewRecord& r) {
            r.position = position;
            r.size = size;
        });
    }
    Status show() override {
        return update(Request::WebviewShow, [](WebviewRecord& r) { r.visible = true; });
    }
    Status hide() override {
        return update(Request::WebviewHide, [](WebviewRecord& r) { r.visible = false; });
    }
    Status focus() override {
        // Unlike update, this walks every webview record, in every window, so that afterwards only
        // this label is focused and all the others are not.
        std::lock_guard lock(state_->mutex);
        if (Status ok = state_->check(Request::WebviewFocus, label()); !ok)
            return ok;
        for (auto& [l, r] : state_->webviews)
            r.focused = (l == label());
        return {};
    }
    Status close() override {
        // The record is marked closed rather than erased, so a test can still read its history
        // after the close.
        return update(Request::WebviewClose, [](WebviewRecord& r) {
            r.closed = true;
            r.visible = false;
            r.focused = false;
        });
    }
    Status reload() override {
        return update(Request::WebviewReload, [](WebviewRecord& r) { ++r.reload_count; });
    }
    // The handler is asked before the state lock is taken, so it runs without that lock held. It
    // runs even when check then fails the request.
    Status navigate(const Url& url) override {
        // As on the platform, a navigation asked for by the program passes the handler too.
        const bool allowed =
            detail::notify_navigation(*this, url.str()) == NavigationDecision::Allow;
        // Every navigation is appended, refused ones included; only an allowed one replaces r.url,
        // so a test can tell a refused navigation from one that was never asked for.
        return update(Request::WebviewNavigate, [&](WebviewRecord& r) {
            r.navigations.push_back(url.str());
            if (allowed)
                r.url = url.str();
        });
    }
    // Every script is kept in order; a script that is an event dispatch also adds an entry to
    // r.events.
    Status eval(const std::string& script) override {
        return update(Request::WebviewEval, [&](WebviewRecord& r) {
            r.scripts.push_back(script);
            record_if_event(r, script);
        });
    }
    // The answer is queued with post_internal rather than post, so a failure asked for on Post
    // does not stop it; it fails only once the loop has ended. When check fails, nothing is queued
    // and on_result is never called.
    Status eval_with_result(const std::string& script,
                            std::function<void(std::string json)> on_result) override {
        // Stays "null" unless the test registered a result function for this label; that function
        // receives the script text and returns the JSON answer.
        std::string json = "null";
        {
            std::lock_guard lock(state_->mutex);
            if (Status ok = state_->check(Request::WebviewEval, label()); !ok)
                return ok;
            auto it = state_->webviews.find(label());
            if (it != state_->webviews.end())
                it->second.scripts.push_back(script);
            if (auto results = state_->script_results.find(label());
                results != state_->script_results.end())
                json = results->second(script);
        }
        // A page answers later, from the loop, never inside the request.
        return backend_.post_internal([on_result = std::move(on_result), json = std::move(json)] {
            // A null callback is allowed: the answer is then dropped on the loop thread.
            if (on_result)
                on_result(json);
        });
    }

  private:
    // Shared by most webview requests in this order: lock, check for a requested failure, find the
    // record, apply the change. If the record is missing, the request succeeds with no effect.
    template <class F>
    Status update(Request request, F&& change) {
        std::lock_guard lock(state_->mutex);
        if (Status ok = state_->check(request, label()); !ok)
            return ok;
        auto it = state_->webviews.find(label());
        if (it != state_->webviews.end())
            change(it->second);
        return {};
    }
    std::shared_ptr<Sim::State> state_;
    // Held by reference, so the backend must outlive every webview it created; eval_with_result
    // posts through it.
    SimBackend& backend_;
};

class SimWindow : public detail::WindowImpl {
  public:
    SimWindow(std::shared_ptr<Sim::State> state, SimBackend& backend, std::string label)
        : WindowImpl(std::move(label)), state_(std::move(state)), backend_(backend) {}

    // Every message that passes check is appended to r->messages, even one that changes no flag,
    // such as Show on a window that is already visible. A window with no record gets success and
    // nothing recorded.
    Status send_message(WindowMessage message) override {
        std::lock_guard lock(state_->mutex);
        if (Status ok = state_->check(message_request(message), label()); !ok)
            return ok;
        WindowRecord* r = record();
        if (!r)
            return {};
        r->messages.push_back(message);
        switch (message) {
            case WindowMessage::Show:
                r->visible = true;
                break;
            case WindowMessage::Hide:
                r->visible = false;
                // Hiding and minimizing also drop focus; showing or unminimizing does not give it
                // back, so only SetFocus sets it.
                r->focused = false;
                break;
            case WindowMessage::Minimize:
                r->minimized = true;
                r->focused = false;
                break;
            case WindowMessage::Unminimize:
                r->minimized = false;
                break;
            case WindowMessage::Maximize:
                r->maximized = true;
                break;
            case WindowMessage::Unmaximize:
                r->maximized = false;
                break;
            case WindowMessage::SetFocus:
                // Focus is cleared on every window record before this one is set, so this path
                // leaves exactly this window focused.
                for (auto& [l, other] : state_->windows)
                    other.focused = false;
                r->focused = true;
                break;
        }
        return {};
    }
    // Unlike send_message, these reads fail with WindowNotFound when the window has no record,
    // because there is no value to return.
    Result<bool> is_maximized() override {
        return read<bool>(Request::IsMaximized, [](const WindowRecord& r) { return r.maximized; });
    }
    Result<bool> is_minimized() override {
        return read<bool>(Request::IsMinimized, [](const WindowRecord& r) { return r.minimized; });
    }
    Result<bool> is_visible() override {
        return read<bool>(Request::IsVisible, [](const WindowRecord& r) { return r.visible; });
    }
    Result<double> scale_factor() override {
        return read<double>(Request::ScaleFactor,
                            [](const WindowRecord& r) { return r.scale_factor; });
    }
    Result<PhysicalSize> inner_size() override {
        return read<PhysicalSize>(Request::InnerSize,
                                  [](const WindowRecord& r) { return r.inner_size; });
    }
    Status start_dragging() override {
        std::lock_guard lock(state_->mutex);
        if (Status ok = state_->check(Request::StartDragging, label()); !ok)
            return ok;
        if (WindowRecord* r = record())
            ++r->drag_count;
        return {};
    }
    // The window record is kept and marked destroyed, and every webview record whose window_label
    // matches is closed along with it.
    Status destroy() override {
        {
            std::lock_guard lock(state_->mutex);
            if (Status ok = state_->check(Request::DestroyWindow, label()); !ok)
                return ok;
            if (WindowRecord* r = record()) {
                r->destroyed = true;
                r->visible = false;
                r->focused = false;
            }
            for (auto& [l, webview] : state_->webviews) {
                if (webview.window_label == label()) {
                    webview.closed = true;
                    webview.visible = false;
                }
            }
        }
        // Called after the lock's scope has ended, so the destroy handlers run without the state
        // mutex held.
        detail::notify_window_destroyed(*this);
        return {};
    }
    Result<std::shared_ptr<detail::WebviewImpl>> add_child_webview(
        const detail::ChildWebviewSpec& spec) override {
        std::lock_guard lock(state_->mutex);
        HOST_TRY(state_->check(Request::CreateWebview, spec.label));
        WebviewRecord record;
        record.label = spec.label;
        record.window_label = label();
        record.url = spec.url.str();
        record.position = spec.position;
        record.size = spec.size;
        record.page_scripts = spec.page_scripts;
        // Assigning by label replaces any earlier record under the same label, scripts and
        // navigation history included.
        state_->webviews[spec.label] = record;
        return std::shared_ptr<detail::WebviewImpl>(
            std::make_shared<SimWebview>(state_, backend_, spec.label, label()));
    }

  private:
    WindowRecord* record() {
        auto it = state_->windows.find(label());
        return it == state_->windows.end() ? nullptr : &it->second;
    }
    template <class T, class F>
    Result<T> read(Request request, F&& get) {
        std::lock_guard lock(state_->mutex);
        HOST_TRY(state_->check(request, label()));
        const WindowRecord* r = record();
        if (!r)
            return host_error(ErrorKind::WindowNotFound, "window not found: " + label());
        return get(*r);
    }
    std::shared_ptr<Sim::State> state_;
    SimBackend& backend_;
};

}  // namespace

// failures maps a Request to labels. An empty label fails the request for every label; any other
// label fails it only for that one. For example, {WebviewEval: "main"} fails eval on "main" alone.
// The first match decides: Post gives PostFailed, and every other request gives Failed.
Status Sim::State::check(Request request, const std::string& label) const {
    auto [begin, end] = failures.equal_range(request);
    for (auto it = begin; it != end; ++it) {
        if (it->second.empty() || it->second == label) {
            const std::string message = std::string("sim: ") + request_name(request) + " failed";
            return host_error(request == Request::Post ? ErrorKind::PostFailed : ErrorKind::Failed,
                              message);
        }
    }
    return {};
}

void record_if_event(WebviewRecord& record, const std::string& script) {
    if (!script.starts_with(EVENT_PREFIX) || !script.ends_with(EVENT_SUFFIX))
        return;
    const std::string inner = script.substr(
        EVENT_PREFIX.size(), script.size() - EVENT_PREFIX.size() - EVENT_SUFFIX.size());
    // The argument text is wrapped in brackets and parsed as one JSON array without exceptions, so
    // malformed text is simply discarded. For example, "\"tick\",{\"n\":1}" gives the event "tick"
    // with the payload {"n":1}. Because the JSON is ordered, keys are serialized in the order the
    // script wrote them.
    auto parsed = nlohmann::ordered_json::parse("[" + inner + "]", nullptr, false);
    if (parsed.is_discarded() || parsed.size() != 2 || !parsed[0].is_string())
        return;
    record.events.push_back({parsed[0].get<std::string>(), serialize_json(parsed[1])});
}

SimBackend::~SimBackend() {
    std::lock_guard lock(state_->mutex);
    // The pointer is cleared only if it still names this backend, so a backend registered later on
    // the same state keeps its pointer.
    if (state_->backend == this)
        state_->backend = nullptr;
}

Status SimBackend::post(std::function<void()> task) {
    {
        std::lock_guard lock(state_->mutex);
        // The check uses an empty label, and the state lock is released before the queue lock is
        // taken, so the two locks are never held together.
        if (Status ok = state_->check(Request::Post, ""); !ok)
            return ok;
    }
    return post_internal(std::move(task));
}

Status SimBackend::post_internal(std::function<void()> task) {
    {
        std::lock_guard lock(queue_mutex_);
        // Set to false once run_loop has left its loop; after that, every post fails instead of
        // queueing a task that would never run.
        if (!accepting_)
            return host_error(ErrorKind::PostFailed, "the event loop has ended");
        queue_.push_back(std::move(task));
    }
    queue_cv_.notify_one();
    return {};
}

void SimBackend::run_loop(std::function<void()> on_ready) {
    // Runs on the loop thread before any task, so a task posted from on_ready runs only after it
    // returns.
    on_ready();
    while (!quit_) {
        std::function<void()> task;
        {
            std::unique_lock lock(queue_mutex_);
            // The wait ends only when a task is queued; quit_ is read only after a task returns,
            // so a quit takes effect between tasks.
            queue_cv_.wait(lock, [&] { return !queue_.empty(); });
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
    }
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(queue_mutex_);
        accepting_ = false;
        // Tasks still queued when the loop quits are moved out and never run.
        dropped.swap(queue_);
    }
    // Destroyed here, outside the lock: a waiting caller learns that its task will never run.
}

void SimBackend::quit_loop() {
    // Checked after the running task (or the ready step) returns.
    quit_ = true;
}

Result<detail::CreatedWindow> SimBackend::create_window(const detail::WindowSpec& spec) {
    std::lock_guard lock(state_->mutex);
    HOST_TRY(state_->check(Request::CreateWindow, spec.label));
    WindowRecord window;
    window.label = spec.label;
    window.title = spec.title;
    window.page_url = spec.page_url;
    // Taken from the test's per-label table when set, otherwise left at the record's default
    // scale.
    window.logical_size = spec.inner_size;
    if (auto it = state_->scale_factors.find(spec.label); it != state_->scale_factors.end())
        window.scale_factor = it->second;
    // The physical size is the logical size times the scale, rounded to the nearest integer:
    // 800x600 at 1.25 gives 1000x750, and a width of 801 at 1.5 gives 1202.
    window.inner_size = {
        static_cast<std::uint32_t>(std::lround(spec.inner_size.width * window.scale_factor)),
        static_cast<std::uint32_t>(std::lround(spec.inner_size.height * window.scale_factor))};
    window.visible = spec.visible;
    window.decorations = spec.decorations;
    state_->windows[spec.label] = window;
    // Each window also gets a webview record under its own label, so requests made through the
    // window's own view find a record to change.
    WebviewRecord webview;
    webview.label = spec.label;
    webview.window_label = spec.label;
    webview.url = spec.page_url;
    webview.size = spec.inner_size;
    webview.page_scripts = spec.page_scripts;
    state_->webviews[spec.label] = webview;
    detail::CreatedWindow created;
    created.window = std::make_shared<SimWindow>(state_, *this, spec.label);
    created.webview = std::make_shared<SimWebview>(state_, *this, spec.label, spec.label);
    return created;
}

// Only checks for a failure asked for on this part of a menu; nothing is recorded.
Status SimBackend::prepare_menu_part(detail::MenuPart part) {
    std::lock_guard lock(state_->mutex);
    switch (part) {
        case detail::MenuPart::Item:
            return state_->check(Request::MenuItem, "");
        case detail::MenuPart::Separator:
            return state_->check(Request::MenuSeparator, "");
        case detail::MenuPart::Menu:
            return state_->check(Request::Menu, "");
    }
    return {};
}

Status SimBackend::create_tray_icon(const detail::TraySpec& spec) {
    std::lock_guard lock(state_->mutex);
    if (Status ok = state_->check(Request::TrayIcon, spec.id); !ok)
        return ok;
    // The check uses the tray's id as its label, so a test can fail one tray icon by its id.
    state_->trays.push_back({spec.id, spec.icon, spec.menu, spec.tooltip, spec.menu_on_left_click});
    return {};
}

// The facilities' effects are recorded, never carried out: a test touches nothing outside.
Status SimBackend::run_facility_effect(const detail::FacilityEffect& effect) {
    const std::string subject(effect.subject);
    std::lock_guard lock(state_->mutex);
    if (effect.facility == "opener") {
        if (Status ok = state_->check(Request::OpenUrl, subject); !ok)
            return ok;
        state_->opened_urls.push_back(subject);
        return {};
    }
    if (effect.facility == "single-instance") {
        if (Status ok = state_->check(Request::SingleInstance, subject); !ok)
            return ok;
        state_->single_instance_identifier = subject;
        return {};
    }
    // Any facility other than the two above fails, so an effect without a recorded counterpart
    // cannot pass silently.
    return host_error(ErrorKind::Unsupported,
                      "sim: no stand-in for the effect of " + std::string(effect.facility));
}

// There is no check here, so a test cannot make this request fail; it always records the
// notification.
Status SimBackend::show_notification(const DesktopNotification& notification) {
    std::lock_guard lock(state_->mutex);
    state_->notifications.push_back(notification);
    return {};
}

void SimBackend::relaunch() {
    std::lock_guard lock(state_->mutex);
    // Relaunching is only counted; nothing is restarted.
    ++state_->restart_count;
}

void SimBackend::on_exit_request(std::optional<int> code, bool vetoed) {
    std::lock_guard lock(state_->mutex);
    // Each exit request is kept with its code and whether it was vetoed, vetoed ones included.
    state_->exit_requests.push_back({code, vetoed});
}

}  // namespace host::sim
