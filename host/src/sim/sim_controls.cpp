// The sim's test controls: firing events on the main thread, calling commands as a page, failures
// on demand, read-back copies, and the plug that hands each new application its sim.
#include "core/host_key.hpp"
#include "core/update/http_client.hpp"
#include "host/data.hpp"
#include "host/process.hpp"
#include "sim/sim_state.hpp"

namespace host::sim {

namespace {

std::mutex& registry_mutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}
std::shared_ptr<Sim>& pending_sim() {
    static auto* sim = new std::shared_ptr<Sim>();
    return *sim;
}
std::shared_ptr<Sim>& current_sim() {
    static auto* sim = new std::shared_ptr<Sim>();
    return *sim;
}

// Runs `task` on the application's main thread and waits; false when it did not run there.
bool run_and_wait(const std::shared_ptr<Sim::State>& state,
                  std::function<void(detail::AppCore& core)> task) {
    // The task runs inline when the caller is already on the main thread, because that thread is
    // the one that drains the queue and waiting on itself would never end.
    auto core = state->core.lock();
    if (!core)
        return false;
    if (is_main_thread(detail::handle_of(*core))) {
        task(*core);
        return true;
    }
    // The cast relies on the application running on the sim backend, which kiv_host_create_backend
    // below creates.
    auto& backend = static_cast<SimBackend&>(detail::backend_of(*core));
    // Done fulfils the promise with false when the queued task is destroyed without having run, so
    // the waiting caller gets an answer instead of blocking.
    struct Done {
        std::promise<bool> promise;
        bool ran = false;
        ~Done() {
            if (!ran)
                promise.set_value(false);
        }
    };
    // Any reference captured by `task` stays valid, because the caller blocks until the queued
    // copy has run or been destroyed.
    auto done = std::make_shared<Done>();
    auto finished = done->promise.get_future();
    // The caller holds the application until the task ran or was dropped; the queued task must
    // not hold it too (the queue belongs to the application).
    detail::AppCore* raw = core.get();
    Status posted = backend.post_internal([done, raw, task = std::move(task)] {
        task(*raw);
        // `ran` is set before the promise is fulfilled so the destructor does not set it a second
        // time, which std::promise would reject with an exception.
        done->ran = true;
        done->promise.set_value(true);
    });
    // After this reset the posted lambda holds the only reference to Done; a copy kept here would
    // keep Done alive and leave finished.get() waiting forever on a dropped task.
    done.reset();
    // When posting fails, false comes back without waiting.
    if (!posted)
        return false;
    return finished.get();
}

// Null when no window has this label or the lookup gives an empty result.
std::shared_ptr<detail::WindowImpl> find_window(detail::AppCore& core, const std::string& label) {
    auto window = find_window_by_label(detail::handle_of(core), label);
    return window ? window->impl_ptr(detail::host_key) : nullptr;
}
std::shared_ptr<detail::WebviewImpl> find_webview(detail::AppCore& core, const std::string& label) {
    auto webview = find_webview_by_label(detail::handle_of(core), label);
    return webview ? webview->impl_ptr(detail::host_key) : nullptr;
}

// The record is copied under the state mutex, so the caller gets a snapshot that later changes do
// not touch; an unknown label gives nullopt.
template <class Map>
auto copy_record(const Sim::State& state, const Map& map, const std::string& label)
    -> std::optional<typename Map::mapped_type> {
    std::lock_guard lock(state.mutex);
    auto it = map.find(label);
    if (it == map.end())
        return std::nullopt;
    return it->second;
}

// The records come back in the map's order, which is the sorted order of their labels.
template <class Map>
auto copy_all(const Sim::State& state, const Map& map) {
    std::lock_guard lock(state.mutex);
    std::vector<typename Map::mapped_type> all;
    all.reserve(map.size());
    for (const auto& [label, record] : map)
        all.push_back(record);
    return all;
}

// The copy is taken while the lock is held; returning a reference would let the caller read data
// that other threads change.
template <class T>
T copy_locked(const Sim::State& state, const T& value) {
    std::lock_guard lock(state.mutex);
    return value;
}

// Matches the origin exactly or followed by a slash, so an address that only starts with the
// origin text, such as one with more host characters after it, does not count.
bool has_app_origin(std::string_view url) {
    return url == detail::APP_ORIGIN || url.starts_with(std::string(detail::APP_ORIGIN) + "/");
}

}  // namespace

// An empty handle once the application is gone.
AppHandle Sim::app() const {
    auto core = state_->core.lock();
    return core ? detail::handle_of(*core) : AppHandle();
}

// The multimap keeps every label given for a request, duplicates included.
void Sim::fail(Request request, std::string label) {
    std::lock_guard lock(state_->mutex);
    state_->failures.emplace(request, std::move(label));
}

// Removes every label stored for the request, not just one.
void Sim::heal(Request request) {
    std::lock_guard lock(state_->mutex);
    state_->failures.erase(request);
}

void Sim::heal_all() {
    std::lock_guard lock(state_->mutex);
    state_->failures.clear();
}

void Sim::set_script_results(std::string webview_label,
                             std::function<std::string(const std::string&)> results) {
    std::lock_guard lock(state_->mutex);
    // Replaces any function set earlier for the same webview.
    state_->script_results[std::move(webview_label)] = std::move(results);
}

// The factor is kept by label even when no window record exists yet, and it is copied into the
// record when one does exist.
void Sim::set_scale_factor(const std::string& window_label, double factor) {
    std::lock_guard lock(state_->mutex);
    state_->scale_factors[window_label] = factor;
    if (auto it = state_->windows.find(window_label); it != state_->windows.end())
        it->second.scale_factor = factor;
}

void Sim::fire_title_change(const std::string& webview_label, std::string title) {
    // This does nothing when the application has ended or no webview has this label.
    run_and_wait(state_, [&](detail::AppCore& core) {
        if (auto webview = find_webview(core, webview_label))
            detail::notify_title_changed(*webview, std::move(title));
    });
}

void Sim::fire_page_load(const std::string& webview_label, PageLoadKind kind, const Url& url) {
    {
        // The record's URL changes first, and the lock is released before dispatch, because code
        // on the loop such as the native event listener below takes the same non-recursive mutex.
        std::lock_guard lock(state_->mutex);
        if (auto it = state_->webviews.find(webview_label); it != state_->webviews.end())
            it->second.url = url.str();
    }
    run_and_wait(state_, [&](detail::AppCore& core) {
        if (auto webview = find_webview(core, webview_label))
            detail::notify_page_load(*webview, PageLoadEvent{kind, url});
    });
}

NewWindowResponse Sim::fire_new_window(const std::string& webview_label, const Url& url,
                                       NewWindowFeatures features) {
    // Deny is the answer when the application has ended or the webview is unknown.
    NewWindowResponse response = NewWindowResponse::deny();
    run_and_wait(state_, [&](detail::AppCore& core) {
        if (auto webview = find_webview(core, webview_label))
            response = detail::notify_new_window(*webview, url, features);
    });
    return response;
}

NavigationDecision Sim::fire_navigation(const std::string& webview_label, const Url& url) {
    // Forwards the URL as text, so both overloads go through one path.
    return fire_navigation(webview_label, url.str());
}

NavigationDecision Sim::fire_navigation(const std::string& webview_label, std::string address) {
    // Allow is the default when the event could not be delivered, and only an allowed navigation
    // moves the record's URL to the new address.
    NavigationDecision decision = NavigationDecision::Allow;
    run_and_wait(state_, [&](detail::AppCore& core) {
        if (auto webview = find_webview(core, webview_label))
            decision = detail::notify_navigation(*webview, address);
    });
    if (decision == NavigationDecision::Allow) {
        std::lock_guard lock(state_->mutex);
        if (auto it = state_->webviews.find(webview_label); it != state_->webviews.end())
            it->second.url = std::move(address);
    }
    return decision;
}

DownloadResponse Sim::fire_download(const std::string& webview_label, DownloadRequest request) {
    DownloadResponse response = DownloadResponse::refuse();
    run_and_wait(state_, [&](detail::AppCore& core) {
        if (auto webview = find_webview(core, webview_label))
            response = detail::notify_download(*webview, request);
    });
    return response;
}

std::optional<std::string> Sim::fire_page_failure(const std::string& webview_label,
                                                  const PageFailure& failure) {
    // Stays nullopt when nothing handled the failure; only when a document comes back is it
    // appended to the record and the URL set to the failed address.
    std::optional<std::string> document;
    run_and_wait(state_, [&](detail::AppCore& core) {
        if (auto webview = find_webview(core, webview_label))
            document = detail::notify_page_failed(*webview, failure);
    });
    if (document) {
        std::lock_guard lock(state_->mutex);
        if (auto it = state_->webviews.find(webview_label); it != state_->webviews.end()) {
            it->second.failed_pages.push_back(*document);
            it->second.url = failure.address;
        }
    }
    return document;
}

bool Sim::press_key(const std::string& window_label, const KeyPress& key) {
    // False both when no handler took the key and when no window has this label.
    bool taken = false;
    run_and_wait(state_, [&](detail::AppCore& core) {
        if (auto window = find_window(core, window_label))
            taken = detail::notify_key_press(*window, key);
    });
    return taken;
}

void Sim::resize_window(const std::string& window_label, PhysicalSize size) {
    {
        std::lock_guard lock(state_->mutex);
        // The stored size is updated before the event is sent, and the same size goes out as the
        // event's payload.
        if (auto it = state_->windows.find(window_label); it != state_->windows.end())
            it->second.inner_size = size;
    }
    run_and_wait(state_, [&](detail::AppCore& core) {
        if (auto window = find_window(core, window_label))
            detail::notify_window_event(*window, WindowEventKind::Resized, size);
    });
}

bool Sim::request_close(const std::string& window_label) {
    bool closed = false;
    run_and_wait(state_, [&](detail::AppCore& core) {
        auto window = find_window(core, window_label);
        // A vetoed close returns false and leaves the window in place; true needs both the
        // handlers' consent and a successful destroy.
        if (!window || !detail::notify_close_requested(*window))
            return;
        closed = static_cast<bool>(window->destroy());
    });
    return closed;
}

void Sim::fire_window_event(const std::string& window_label, WindowEventKind kind) {
    run_and_wait(state_, [&](detail::AppCore& core) {
        if (auto window = find_window(core, window_label)) {
            // Stays default-constructed when the window has no record; the lock is held only to
            // read the size and is released before the handlers run.
            PhysicalSize size;
            {
                std::lock_guard lock(state_->mutex);
                if (auto it = state_->windows.find(window_label); it != state_->windows.end())
                    size = it->second.inner_size;
            }
            detail::notify_window_event(*window, kind, size);
        }
    });
}

std::future<CommandResult> Sim::call(PageCallSpec spec) {
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto answer = promise->get_future();
    detail::PageCaller caller;
    caller.webview_label = spec.webview_label;
    {
        std::lock_guard lock(state_->mutex);
        // With no webview record, the webview label stands in for the window label and the page
        // URL is empty unless the spec gives one.
        if (auto it = state_->webviews.find(spec.webview_label); it != state_->webviews.end()) {
            caller.window_label = it->second.window_label;
            caller.page_url = spec.page_url.value_or(it->second.url);
        } else {
            caller.window_label = spec.webview_label;
            caller.page_url = spec.page_url.value_or("");
        }
    }
    // When the spec does not say, a call is local exactly when its page URL has the application
    // origin.
    caller.local = spec.local.value_or(has_app_origin(caller.page_url));
    auto replied = std::make_shared<std::atomic<bool>>(false);
    // Every reply is logged in `answers`, even a repeated one, but only the first fulfils the
    // promise; the atomic exchange prevents a second set_value, which would throw.
    auto reply = [state = state_, promise, replied, key = spec.key,
                  label = spec.webview_label](CommandResult result) {
        {
            std::lock_guard lock(state->mutex);
            state->answers.push_back({key, label, result});
        }
        if (!replied->exchange(true))
            promise->set_value(std::move(result));
    };
    // As a real page's call arrives: checked on the main thread before its arguments go anywhere.
    const bool ran =
        run_and_wait(state_, [key = std::move(spec.key), caller = std::move(caller),
                              args = std::move(spec.args_json),
                              reply = std::move(reply)](detail::AppCore& core) mutable {
            // A rejected call is answered through `reply` too, so the rejection also appears in
            // `answers`.
            auto admitted = detail::admit_page_call(core, std::move(key), std::move(caller));
            if (!admitted) {
                reply(std::unexpected(std::move(admitted.error())));
                return;
            }
            // The reply is handed on here, so the answer can arrive after run_and_wait returns;
            // the future is how the caller waits for it.
            detail::notify_page_call(core, std::move(*admitted), std::move(args), std::move(reply));
        });
    // If the task never ran, nothing else will answer, so the promise is fulfilled with an error
    // here unless a reply already did it.
    if (!ran && !replied->exchange(true))
        promise->set_value(host_error(ErrorKind::Failed, "sim: the event loop has ended"));
    return answer;
}

std::optional<CommandResult> Sim::call_and_wait(PageCallSpec spec,
                                                std::chrono::milliseconds timeout) {
    auto answer = call(std::move(spec));
    // On timeout the call keeps going; a later answer is still added to `answers`.
    if (answer.wait_for(timeout) != std::future_status::ready)
        return std::nullopt;
    return answer.get();
}

std::optional<CommandResult> Sim::invoke(std::string key, std::string args_json,
                                         std::string webview_label) {
    // Page URL, window label and locality are left unset here, so call() derives them from the
    // webview record.
    PageCallSpec spec;
    spec.key = std::move(key);
    spec.args_json = std::move(args_json);
    spec.webview_label = std::move(webview_label);
    return call_and_wait(std::move(spec));
}

void Sim::second_launch(std::vector<std::string> args, std::string cwd) {
    run_and_wait(state_, [&](detail::AppCore& core) {
        detail::notify_second_launch(core, std::move(args), std::move(cwd));
    });
}

void Sim::pick_tray_menu(const std::string& item_id, const std::string& tray_id) {
    std::string id = tray_id;
    {
        std::lock_guard lock(state_->mutex);
        // An empty tray id picks the first tray recorded; with no trays the id stays empty.
        if (id.empty() && !state_->trays.empty())
            id = state_->trays.front().id;
    }
    run_and_wait(state_,
                 [&](detail::AppCore& core) { detail::notify_tray_menu_event(core, id, item_id); });
}

void Sim::fire_tray_icon_event(const TrayIconEvent& event, const std::string& tray_id) {
    std::string id = tray_id;
    {
        std::lock_guard lock(state_->mutex);
        // Same tray choice as pick_tray_menu.
        if (id.empty() && !state_->trays.empty())
            id = state_->trays.front().id;
    }
    run_and_wait(state_,
                 [&](detail::AppCore& core) { detail::notify_tray_icon_event(core, id, event); });
}

bool Sim::run_on_loop(std::function<void()> task) {
    // False when the application has ended or the task could not be queued.
    return run_and_wait(state_, [&](detail::AppCore&) { task(); });
}

bool Sim::sync() {
    // The empty task comes back true once the main thread has reached it.
    return run_and_wait(state_, [](detail::AppCore&) {});
}

std::optional<WindowRecord> Sim::window(const std::string& label) const {
    return copy_record(*state_, state_->windows, label);
}
std::vector<WindowRecord> Sim::windows() const {
    return copy_all(*state_, state_->windows);
}
std::optional<WebviewRecord> Sim::webview(const std::string& label) const {
    return copy_record(*state_, state_->webviews, label);
}
std::vector<WebviewRecord> Sim::webviews() const {
    return copy_all(*state_, state_->webviews);
}
std::vector<TrayRecord> Sim::trays() const {
    return copy_locked(*state_, state_->trays);
}
std::vector<NativeEvent> Sim::native_events() const {
    return copy_locked(*state_, state_->native_events);
}
std::vector<Answer> Sim::answers() const {
    return copy_locked(*state_, state_->answers);
}
std::vector<std::string> Sim::stderr_lines() const {
    return copy_locked(*state_, state_->stderr_lines);
}
std::vector<std::string> Sim::opened_urls() const {
    return copy_locked(*state_, state_->opened_urls);
}
std::vector<DesktopNotification> Sim::notifications() const {
    return copy_locked(*state_, state_->notifications);
}
std::vector<ExitRequest> Sim::exit_requests() const {
    return copy_locked(*state_, state_->exit_requests);
}
int Sim::restart_count() const {
    return copy_locked(*state_, state_->restart_count);
}
std::optional<std::string> Sim::single_instance_identifier() const {
    return copy_locked(*state_, state_->single_instance_identifier);
}

// Calls made before an application takes the pending sim return the same Sim;
// kiv_host_create_backend consumes it.
std::shared_ptr<Sim> prepare() {
    std::lock_guard lock(registry_mutex());
    auto& pending = pending_sim();
    if (!pending)
        pending = std::make_shared<Sim>(std::make_shared<Sim::State>());
    return pending;
}

// Null until a backend has been created; afterwards it is the sim of the most recent application.
std::shared_ptr<Sim> current() {
    std::lock_guard lock(registry_mutex());
    return current_sim();
}

// The limits are copied field by field between the public and the internal type.
HttpTimeLimits http_time_limits() {
    const detail::HttpTimeLimits limits = detail::http_time_limits();
    return {.connect = limits.connect, .stall = limits.stall};
}

void set_http_time_limits(HttpTimeLimits limits) {
    detail::set_http_time_limits({.connect = limits.connect, .stall = limits.stall});
}

}  // namespace host::sim

extern "C" host::detail::Backend* kiv_host_create_backend(host::detail::AppCore* core,
                                                          std::string* error) {
    using namespace host::sim;
    (void)error;
    std::shared_ptr<Sim> sim;
    {
        std::lock_guard lock(registry_mutex());
        // The pending slot is emptied so the next prepare() makes a fresh sim; an application
        // started without prepare() still gets one of its own.
        sim = std::move(pending_sim());
        pending_sim() = nullptr;
        if (!sim)
            sim = std::make_shared<Sim>(std::make_shared<Sim::State>());
        current_sim() = sim;
    }
    auto state = sim->state();
    // The backend is created with `new` and returned as a raw pointer; the state keeps only a
    // non-owning pointer to it.
    auto* backend = new SimBackend(state);
    const host::AppHandle app = host::detail::handle_of(*core);
    {
        std::lock_guard lock(state->mutex);
        state->core = app.core_ptr(host::detail::host_key);
        state->backend = backend;
    }
    // Lines on standard error belong to the sim of the latest application.
    static std::once_flag observer_once;
    // Only one stderr observer is installed per process; it looks up current() for each line, so
    // lines go to whichever application started last.
    std::call_once(observer_once, [] {
        host::detail::set_stderr_observer([](std::string_view line) {
            if (auto latest = current()) {
                std::lock_guard lock(latest->state()->mutex);
                latest->state()->stderr_lines.emplace_back(line);
            }
        });
    });
    // The listener holds the state by shared pointer, so the state outlives the Sim object if the
    // listener runs later.
    host::listen_native_event(app, "*", [state](std::string_view event, std::string_view payload) {
        std::lock_guard lock(state->mutex);
        state->native_events.push_back({std::string(event), std::string(payload)});
    });
    return backend;
}
