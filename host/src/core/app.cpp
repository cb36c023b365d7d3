// The application: builder, build and run, run events and exit requests, shared state, the
// registries of windows and web views, and main-thread tasks.
#include <cstdio>

#include "core/app_core.hpp"
#include "host/process.hpp"

namespace host {

namespace detail {

// The factory sits behind a shared_ptr, so every copy of the Plugin shares one factory.
Plugin make_plugin(FacilityFactory factory) {
    return Plugin(std::make_shared<FacilityFactory>(std::move(factory)));
}

// The builder's setup, window and command handlers move into the core, and each page script
// becomes an owned string. The constructor does not set `backend`.
AppCore::AppCore(AppContext ctx, BuilderState builder)
    : context(std::move(ctx)),
      setup(std::move(builder.setup)),
      window_handler(std::move(builder.window_handler)),
      command_handler(std::move(builder.command_handler)) {
    for (std::string_view script : context.page_scripts)
        page_scripts.emplace_back(script);
}

AppCore::~AppCore() = default;

// On the main thread the task has finished by the time this returns. Elsewhere only the post's
// status comes back. Until set_main_thread runs, the stored id names no thread, so every task is
// posted.
Status AppCore::run_or_post(std::function<void()> task) {
    if (on_main_thread()) {
        task();
        return {};
    }
    return backend->post(std::move(task));
}

// The shared_ptr copy keeps the window alive for the caller even if it is unregistered meanwhile.
// A missing label gives null.
std::shared_ptr<WindowImpl> AppCore::window(std::string_view label) const {
    std::lock_guard lock(registry_mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

std::shared_ptr<WebviewImpl> AppCore::webview(std::string_view label) const {
    std::lock_guard lock(registry_mutex_);
    auto it = webviews_.find(label);
    return it == webviews_.end() ? nullptr : it->second;
}

// A snapshot, so callers can walk the web views without holding registry_mutex_.
std::vector<std::shared_ptr<WebviewImpl>> AppCore::all_webviews() const {
    std::lock_guard lock(registry_mutex_);
    std::vector<std::shared_ptr<WebviewImpl>> all;
    all.reserve(webviews_.size());
    for (const auto& [label, webview] : webviews_)
        all.push_back(webview);
    return all;
}

// Windows and web views share one label space, as a window's own web view takes the window's
// label.
bool AppCore::label_taken(std::string_view label) const {
    std::lock_guard lock(registry_mutex_);
    return windows_.contains(label) || webviews_.contains(label);
}

// Weak back-pointers, so registered objects do not keep the core alive. They are set before
// locking and need the core to be owned by a shared_ptr. An existing entry with the same label is
// overwritten.
void AppCore::register_window(const CreatedWindow& created) {
    created.window->core = weak_from_this();
    created.webview->core = weak_from_this();
    std::lock_guard lock(registry_mutex_);
    windows_[created.window->label()] = created.window;
    webviews_[created.webview->label()] = created.webview;
}

void AppCore::register_webview(const std::shared_ptr<WebviewImpl>& webview) {
    webview->core = weak_from_this();
    std::lock_guard lock(registry_mutex_);
    webviews_[webview->label()] = webview;
}

// The window is erased only if the entry is this very object, so a stale one cannot remove a newer
// window of the same label. Each web view in the window is marked closed and dropped. The result
// is the count of windows left, e.g. 0 after the last one.
std::size_t AppCore::unregister_window(const WindowImpl& window) {
    std::lock_guard lock(registry_mutex_);
    if (auto it = windows_.find(window.label());
        it != windows_.end() && it->second.get() == &window)
        windows_.erase(it);
    for (auto it = webviews_.begin(); it != webviews_.end();) {
        if (it->second->window_label() == window.label()) {
            it->second->closed = true;
            it = webviews_.erase(it);
        } else {
            ++it;
        }
    }
    return windows_.size();
}

// Same identity check as unregister_window.
void AppCore::unregister_webview(const WebviewImpl& webview) {
    std::lock_guard lock(registry_mutex_);
    if (auto it = webviews_.find(webview.label());
        it != webviews_.end() && it->second.get() == &webview)
        webviews_.erase(it);
}

// One state per type. A second value for a type returns false and the first one stays.
bool AppCore::manage_state(std::type_index type, std::shared_ptr<void> state) {
    std::lock_guard lock(state_mutex_);
    return states_.emplace(type, std::move(state)).second;
}

std::shared_ptr<void> AppCore::lookup_state(std::type_index type) const {
    std::lock_guard lock(state_mutex_);
    auto it = states_.find(type);
    return it == states_.end() ? nullptr : it->second;
}

// Ids start at 1 and only grow, so a stale id given to unlisten cannot remove a newer listener.
std::uint64_t AppCore::listen(std::string event, NativeEventListener listener) {
    std::lock_guard lock(listeners_mutex_);
    const std::uint64_t id = next_listener_++;
    listeners_.emplace(id, std::make_pair(std::move(event), std::move(listener)));
    return id;
}

void AppCore::unlisten(std::uint64_t id) {
    std::lock_guard lock(listeners_mutex_);
    listeners_.erase(id);
}

// "*" listeners receive every event. Copies are returned so callers run listeners without the
// lock, and a listener may call listen or unlisten.
std::vector<NativeEventListener> AppCore::listeners_for(std::string_view event) const {
    std::lock_guard lock(listeners_mutex_);
    std::vector<NativeEventListener> found;
    for (const auto& [id, entry] : listeners_)
        if (entry.first == event || entry.first == "*")
            found.push_back(entry.second);
    return found;
}

// Ids run "tray-icon-1", "tray-icon-2", and so on, and are not reused.
std::string AppCore::add_tray(TrayHandlers handlers) {
    std::lock_guard lock(tray_mutex_);
    std::string id = "tray-icon-" + std::to_string(next_tray_++);
    trays_.emplace(id, std::move(handlers));
    return id;
}

std::optional<TrayHandlers> AppCore::tray(const std::string& id) const {
    std::lock_guard lock(tray_mutex_);
    auto it = trays_.find(id);
    if (it == trays_.end())
        return std::nullopt;
    return it->second;
}

void AppCore::remove_tray(const std::string& id) {
    std::lock_guard lock(tray_mutex_);
    trays_.erase(id);
}

// Nothing happens when no run callback is set. The callback gets a fresh handle to this core.
void AppCore::deliver_run_event(RunEventKind kind, std::optional<int> code,
                                std::shared_ptr<ExitVeto> veto) {
    if (!run_callback)
        return;
    const AppHandle app(shared_from_this());
    run_callback(app, RunEvent(kind, code, std::move(veto)));
}

// Once exit_code is set, later requests are ignored. The backend hears of every delivered request,
// refused or not. A restart code ends the loop even if vetoed. Example: code nullopt and no veto
// gives exit_code 0 and quits the loop.
void AppCore::request_exit(std::optional<int> code) {
    if (exit_code)
        return;  // the loop is ending already
    auto veto = std::make_shared<ExitVeto>();
    deliver_run_event(RunEventKind::ExitRequested, code, veto);
    const bool refused = veto->vetoed && code != RESTART_EXIT_CODE;
    backend->on_exit_request(code, refused);
    if (refused)
        return;
    exit_code = code.value_or(0);
    backend->quit_loop();
}

// Facilities run before_restart in registration order, all before relaunch.
void AppCore::restart_in_place() {
    for (auto& [name, facility] : facilities)
        facility->before_restart();
    backend->relaunch();
}

// Without a registered handler the second launch is dropped.
void notify_second_launch(AppCore& core, std::vector<std::string> args, std::string cwd) {
    if (core.second_launch)
        core.second_launch(handle_of(core), std::move(args), std::move(cwd));
}

// An error from setup, or any exception it throws, becomes a Failed error, which prints and ends
// the process with code 101. Ready is delivered, and `ready` set, even when there is no setup
// step.
void AppCore::on_loop_ready() {
    if (setup) {
        const AppHandle app(shared_from_this());
        Status result;
        try {
            result = setup(app);
        } catch (const std::exception& e) {
            result = host_error(ErrorKind::Failed, e.what());
        } catch (...) {
            result = host_error(ErrorKind::Failed, "the set-up step ended abnormally");
        }
        if (!result) {
            print_to_stderr("Failed to setup app: " + describe_host_error(result.error()));
            exit_process(101);
        }
    }
    ready = true;
    deliver_run_event(RunEventKind::Ready, std::nullopt, nullptr);
}

// Containers are swapped out under their locks and emptied outside them. Each window's listeners
// are cleared under that window's own mutex.
void AppCore::tear_down() {
    std::map<std::string, std::shared_ptr<WindowImpl>, std::less<>> windows;
    std::map<std::string, std::shared_ptr<WebviewImpl>, std::less<>> webviews;
    {
        std::lock_guard lock(registry_mutex_);
        windows.swap(windows_);
        webviews.swap(webviews_);
    }
    for (auto& [label, window] : windows) {
        std::lock_guard lock(window->listeners_mutex);
        window->listeners.clear();
        window->on_key = nullptr;
    }
    for (auto& [label, webview] : webviews) {
        webview->closed = true;
        webview->drop_handlers();
    }
    decltype(states_) states;
    {
        std::lock_guard lock(state_mutex_);
        states.swap(states_);
    }
    decltype(listeners_) listeners;
    {
        std::lock_guard lock(listeners_mutex_);
        listeners.swap(listeners_);
    }
    decltype(trays_) trays;
    {
        std::lock_guard lock(tray_mutex_);
        trays.swap(trays_);
    }
    // Dropping facilities and callbacks releases whatever they capture, including handles that
    // keep this core alive.
    facilities.clear();
    setup = nullptr;
    window_handler = nullptr;
    command_handler = nullptr;
    run_callback = nullptr;
    second_launch = nullptr;
    // The moved-out containers are destroyed here, outside every lock: their destructors may
    // run code of the program.
}

Error window_gone(std::string_view label) {
    return Error{ErrorKind::WindowNotFound, "window not found: " + std::string(label)};
}

Error webview_gone(std::string_view label) {
    return Error{ErrorKind::WebviewNotFound, "webview not found: " + std::string(label)};
}

Backend& backend_of(AppCore& core) {
    return *core.backend;
}
AppHandle handle_of(AppCore& core) {
    return AppHandle(core.shared_from_this());
}

bool manage_state_erased(const AppHandle& app, std::type_index type, std::shared_ptr<void> state) {
    if (!app || !state)
        return false;
    return app.core(detail::host_key).manage_state(type, std::move(state));
}

std::shared_ptr<void> lookup_state_erased(const AppHandle& app, std::type_index type) {
    if (!app)
        return nullptr;
    return app.core(detail::host_key).lookup_state(type);
}

}  // namespace detail

// The copy shares the same core.
AppHandle clone_app_handle(const AppHandle& app) {
    return app;
}

// Defined here, where BuilderState is complete, as unique_ptr needs for destruction and move
// assignment.
ApplicationBuilder::ApplicationBuilder() : state_(std::make_unique<detail::BuilderState>()) {}
ApplicationBuilder::~ApplicationBuilder() = default;
ApplicationBuilder::ApplicationBuilder(ApplicationBuilder&&) noexcept = default;
ApplicationBuilder& ApplicationBuilder::operator=(ApplicationBuilder&&) noexcept = default;

ApplicationBuilder create_application_builder() {
    return ApplicationBuilder();
}

// Plugins accumulate. Each setter below replaces any earlier value.
void register_plugin(ApplicationBuilder& builder, Plugin plugin) {
    builder.state(detail::host_key).plugins.push_back(std::move(plugin));
}
void set_setup_step(ApplicationBuilder& builder, SetupStep step) {
    builder.state(detail::host_key).setup = std::move(step);
}
void set_window_event_handler(ApplicationBuilder& builder, WindowEventHandler handler) {
    builder.state(detail::host_key).window_handler = std::move(handler);
}
void set_command_handler(ApplicationBuilder& builder, CommandHandler handler) {
    builder.state(detail::host_key).command_handler = std::move(handler);
}

// Events other than ExitRequested, or without veto state, are left unchanged. request_exit ignores
// a veto on a restart.
void veto_exit_request(const RunEvent& event) {
    if (event.kind() == RunEventKind::ExitRequested && event.veto_state(detail::host_key))
        event.veto_state(detail::host_key)->vetoed = true;
}

// The calling thread becomes the main thread, and run_loop blocks until the loop ends. With no
// exit request, the code is 0. The restart runs before tear_down so facilities still exist for
// before_restart.
int run_application(Application&& application, RunEventCallback on_run_event) {
    const AppHandle& app = application.handle();
    detail::AppCore& core = app.core(detail::host_key);
    core.set_main_thread(std::this_thread::get_id());
    core.run_callback = std::move(on_run_event);
    core.backend->run_loop([&core] { core.on_loop_ready(); });
    const int code = core.exit_code.value_or(0);
    core.deliver_run_event(RunEventKind::LoopEnded, code, nullptr);
    if (code == RESTART_EXIT_CODE)
        core.restart_in_place();
    core.tear_down();
    return code;
}

const AppContext& app_context(const AppHandle& app) {
    return app.core(detail::host_key).context;
}

std::optional<IconImage> default_window_icon(const AppHandle& app) {
    return app.core(detail::host_key).context.default_window_icon;
}

// An empty handle gives PostFailed without running the task.
Status run_on_main_thread(const AppHandle& app, std::function<void()> task) {
    if (!app)
        return host_error(ErrorKind::PostFailed, "the application is gone");
    return app.core(detail::host_key).run_or_post(std::move(task));
}

// False for an empty handle.
bool is_main_thread(const AppHandle& app) {
    return app && app.core(detail::host_key).on_main_thread();
}

}  // namespace host
