// Windows: creation, lookup, requests and getters through the main thread, and the window
// events the backend reports (to the application-wide handler, then to the window's listeners).
#include "core/app_core.hpp"

namespace host {

namespace detail {
namespace {

// Empty once the application is gone; every caller treats that as a gone window.
std::shared_ptr<AppCore> owning_core(const WindowImpl& window) {
    return window.core.lock();
}

// A plain request: carried out at once on the main thread (its result returned), posted from
// elsewhere (only the posting can fail there).
Status window_request(const Window& window, std::function<Status(WindowImpl&)> request) {
    const auto& impl = window.impl_ptr(detail::host_key);
    auto core = impl ? owning_core(*impl) : nullptr;
    if (!core || impl->destroyed)
        return std::unexpected(window_gone(impl ? impl->label() : ""));
    if (core->on_main_thread())
        return request(*impl);
    return core->backend->post([impl, request = std::move(request)] {
        if (!impl->destroyed)
            (void)request(*impl);
    });
}

// Unlike window_request, the getter always goes through call_on_main so the caller gets the value
// itself. For example, is_window_maximized passes &WindowImpl::is_maximized, which is called on
// the impl only if the window is still alive on the main thread.
template <class T>
Result<T> window_getter(const Window& window, Result<T> (WindowImpl::*getter)()) {
    const auto& impl = window.impl_ptr(detail::host_key);
    auto core = impl ? owning_core(*impl) : nullptr;
    if (!core || impl->destroyed)
        return std::unexpected(window_gone(impl ? impl->label() : ""));
    return call_on_main<T>(*core, [impl, getter]() -> Result<T> {
        if (impl->destroyed)
            return std::unexpected(window_gone(impl->label()));
        return ((*impl).*getter)();
    });
}

// The listeners are copied under the lock and called after it is released. A listener can then add
// listeners, and destruction can clear the list, without a deadlock and without changing the
// vector being looped over.
void call_listeners(WindowImpl& window, const WindowEvent& event) {
    std::vector<std::function<void(const WindowEvent&)>> listeners;
    {
        std::lock_guard lock(window.listeners_mutex);
        listeners = window.listeners;
    }
    for (const auto& listener : listeners)
        listener(event);
}

}  // namespace

// The application-wide handler sees every event before the window's own listeners do.
void AppCore::dispatch_window_event(const std::shared_ptr<WindowImpl>& window,
                                    const WindowEvent& event) {
    if (window_handler)
        window_handler(Window(window), event);
    call_listeners(*window, event);
}

// Answers false when a close-requested listener vetoes, true once the backend destroyed the
// window, and an error for a window already destroyed.
Result<bool> AppCore::close_window(const std::shared_ptr<WindowImpl>& window) {
    if (window->destroyed)
        return std::unexpected(window_gone(window->label()));
    if (!notify_close_requested(*window))
        return false;
    HOST_TRY(window->destroy());
    return true;
}

// Answers the key handler's result. It answers false for a gone application, a destroyed window,
// no handler, or a window no longer registered under its label.
bool notify_key_press(WindowImpl& window, const KeyPress& key) {
    auto core = owning_core(window);
    if (!core || window.destroyed || !window.on_key)
        return false;
    auto shared = core->window(window.label());
    if (!shared || shared.get() != &window)
        return false;
    // A copy: the key may end the window, which lets go of its handler.
    const KeyHandler handler = window.on_key;
    return handler(Window(shared), key);
}

void notify_window_event(WindowImpl& window, WindowEventKind kind, PhysicalSize size) {
    auto core = owning_core(window);
    if (!core || window.destroyed)
        return;
    auto shared = core->window(window.label());
    if (!shared || shared.get() != &window)
        return;
    core->dispatch_window_event(shared, WindowEvent(kind, size, nullptr));
}

// Answers true, meaning the close may go on, also when the application or the registration is
// gone. Each request gets a fresh CloseVeto that only veto_window_close sets.
bool notify_close_requested(WindowImpl& window) {
    auto core = owning_core(window);
    if (!core || window.destroyed)
        return true;
    auto shared = core->window(window.label());
    if (!shared || shared.get() != &window)
        return true;
    auto veto = std::make_shared<CloseVeto>();
    core->dispatch_window_event(shared, WindowEvent(WindowEventKind::CloseRequested, {}, veto));
    return !veto->vetoed;
}

void notify_window_destroyed(WindowImpl& window) {
    auto core = owning_core(window);
    // exchange(true) lets only the first destroyed report through; later duplicates return here.
    // The flag is set even when the window turns out not to be registered.
    if (!core || window.destroyed.exchange(true))
        return;
    auto shared = core->window(window.label());
    if (!shared || shared.get() != &window)
        return;
    // The window is unregistered before the Destroyed event goes out, so listeners no longer find
    // it by label. The count left decides below whether the program ends.
    const std::size_t left = core->unregister_window(window);
    core->dispatch_window_event(shared, WindowEvent(WindowEventKind::Destroyed, {}, nullptr));
    {
        // The listeners may hold the application; a gone window lets go of them.
        std::lock_guard lock(window.listeners_mutex);
        window.listeners.clear();
    }
    window.on_key = nullptr;
    // The last window gone asks the application to exit with no exit code given.
    if (left == 0)
        core->request_exit(std::nullopt);
}

}  // namespace detail

const std::string& window_label(const Window& window) {
    return window.impl(detail::host_key).label();
}

AppHandle window_app_handle(const Window& window) {
    auto core = window.impl(detail::host_key).core.lock();
    return core ? AppHandle(core) : AppHandle();
}

Result<Window> create_webview_window(const AppHandle& app, WindowConfig config) {
    if (!app)
        return host_error(ErrorKind::Failed, "the application is gone");
    detail::AppCore& core = app.core(detail::host_key);
    return detail::call_on_main<Window>(
        core, [&core, config = std::move(config)]() -> Result<Window> {
            if (config.label.empty())
                return host_error(ErrorKind::Failed, "a window needs a label");
            if (core.label_taken(config.label))
                return host_error(ErrorKind::Failed, "a window or webview labelled " +
                                                         config.label + " already exists");
            detail::WindowSpec spec;
            spec.label = config.label;
            spec.title = config.title;
            spec.inner_size = config.inner_size;
            spec.visible = config.visible;
            spec.decorations = config.decorations;
            std::string_view page = config.page;
            // Leading slashes are stripped so that exactly one separates the origin and the page:
            // "/index.html" and "//index.html" both become APP_ORIGIN + "/index.html", and an
            // empty page becomes APP_ORIGIN + "/".
            while (!page.empty() && page.front() == '/')
                page.remove_prefix(1);
            spec.page_url = std::string(detail::APP_ORIGIN) + "/" + std::string(page);
            // Every window gets the context's default icon and the application's page scripts.
            spec.icon = core.context.default_window_icon;
            spec.page_scripts = core.page_scripts;
            auto created = core.backend->create_window(spec);
            if (!created)
                return std::unexpected(created.error());
            // Still inside the task that made it: no page event of the window has run yet.
            created->window->on_key = config.on_key;
            created->webview->on_navigation = config.on_navigation;
            created->webview->on_failed_page = config.on_failed_page;
            core.register_window(*created);
            return Window(created->window);
        });
}

std::optional<Window> find_window_by_label(const AppHandle& app, std::string_view label) {
    if (!app)
        return std::nullopt;
    auto window = app.core(detail::host_key).window(label);
    if (!window)
        return std::nullopt;
    return Window(std::move(window));
}

Status send_window_message(const Window& window, WindowMessage message) {
    return detail::window_request(
        window, [message](detail::WindowImpl& impl) { return impl.send_message(message); });
}

Result<bool> is_window_maximized(const Window& window) {
    return detail::window_getter(window, &detail::WindowImpl::is_maximized);
}
Result<bool> is_window_minimized(const Window& window) {
    return detail::window_getter(window, &detail::WindowImpl::is_minimized);
}
Result<bool> is_window_visible(const Window& window) {
    return detail::window_getter(window, &detail::WindowImpl::is_visible);
}
Result<double> window_scale_factor(const Window& window) {
    return detail::window_getter(window, &detail::WindowImpl::scale_factor);
}
Result<PhysicalSize> window_inner_size(const Window& window) {
    return detail::window_getter(window, &detail::WindowImpl::inner_size);
}

// Only CloseRequested events made by notify_close_requested carry veto state; any other event is
// left as it is.
void veto_window_close(const WindowEvent& event) {
    if (event.kind() == WindowEventKind::CloseRequested && event.veto_state(detail::host_key))
        event.veto_state(detail::host_key)->vetoed = true;
}

void add_window_event_listener(const Window& window,
                               std::function<void(const WindowEvent& event)> listener) {
    // A listener added to a destroyed window is dropped. That includes one added during its own
    // Destroyed event, since destroyed is already set by then.
    if (!listener || window.impl(detail::host_key).destroyed)
        return;
    std::lock_guard lock(window.impl(detail::host_key).listeners_mutex);
    window.impl(detail::host_key).listeners.push_back(std::move(listener));
}

}  // namespace host
