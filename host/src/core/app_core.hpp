// The application core inside host_core: registries, shared state, listeners, run events, and the
// main-thread helpers (at once, post, post and wait) that every public request goes through.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/backend.hpp"
#include "core/facility.hpp"
#include "core/host_key.hpp"
#include "host/app.hpp"
#include "host/command.hpp"
#include "host/tray.hpp"

namespace host::detail {

struct ExitVeto {
    bool vetoed = false;  // main thread only
};
struct CloseVeto {
    bool vetoed = false;  // main thread only
};

struct BuilderState {
    std::vector<Plugin> plugins;
    SetupStep setup;
    WindowEventHandler window_handler;
    CommandHandler command_handler;
};

struct CallState {
    std::string name;
    nlohmann::json arguments = nlohmann::json::object();
    std::string webview_label;
    std::string window_label;
    AppHandle app;
    std::atomic<bool> answered{false};
    std::function<void(CommandResult)> reply;
    // A call that is let go of unanswered still gets its one reply, so no page waits forever.
    ~CallState();
};

struct TrayHandlers {
    std::function<void(const AppHandle& app, const MenuEvent& event)> on_menu_event;
    std::function<void(const AppHandle& app, const TrayIconEvent& event)> on_icon_event;
};

class AppCore : public std::enable_shared_from_this<AppCore> {
  public:
    AppCore(AppContext context, BuilderState builder);
    ~AppCore();

    AppContext context;
    std::unique_ptr<Backend> backend;
    std::vector<std::string> page_scripts;  // given to every web view

    // Main-thread only after build.
    SetupStep setup;
    WindowEventHandler window_handler;
    CommandHandler command_handler;
    RunEventCallback run_callback;
    SecondLaunchHandler second_launch;  // the single-instance facility's handler
    std::vector<std::pair<std::string, std::unique_ptr<Facility>>> facilities;
    bool ready = false;
    std::optional<int> exit_code;  // the request that ended the loop

    bool on_main_thread() const { return std::this_thread::get_id() == main_thread_.load(); }
    void set_main_thread(std::thread::id id) { main_thread_.store(id); }

    // At once on the main thread, posted otherwise.
    Status run_or_post(std::function<void()> task);

    // ---- registries (any thread) ----
    std::shared_ptr<WindowImpl> window(std::string_view label) const;
    std::shared_ptr<WebviewImpl> webview(std::string_view label) const;
    std::vector<std::shared_ptr<WebviewImpl>> all_webviews() const;
    bool label_taken(std::string_view label) const;
    void register_window(const CreatedWindow& created);
    void register_webview(const std::shared_ptr<WebviewImpl>& webview);
    std::size_t unregister_window(const WindowImpl& window);  // returns the windows left
    void unregister_webview(const WebviewImpl& webview);

    // ---- state (any thread) ----
    bool manage_state(std::type_index type, std::shared_ptr<void> state);
    std::shared_ptr<void> lookup_state(std::type_index type) const;

    // ---- native listeners (any thread) ----
    std::uint64_t listen(std::string event, NativeEventListener listener);
    void unlisten(std::uint64_t id);
    std::vector<NativeEventListener> listeners_for(std::string_view event) const;

    // ---- tray (any thread) ----
    std::string add_tray(TrayHandlers handlers);
    std::optional<TrayHandlers> tray(const std::string& id) const;
    void remove_tray(const std::string& id);

    // ---- run events (main thread) ----
    void deliver_run_event(RunEventKind kind, std::optional<int> code,
                           std::shared_ptr<ExitVeto> veto);
    // Hands an exit request to the run-event callback; ends the loop unless it was vetoed (a
    // restart cannot be vetoed).
    void request_exit(std::optional<int> code);
    // After the loop ended for a restart: every facility lets go of what the new instance needs,
    // then the backend starts it in this process's place.
    void restart_in_place();
    void on_loop_ready();
    // Lets go of everything the application holds that may hold the application.
    void tear_down();

    // ---- window events (main thread) ----
    void dispatch_window_event(const std::shared_ptr<WindowImpl>& window, const WindowEvent& event);
    // The close request of a window, then its destruction unless vetoed. True when it went away.
    Result<bool> close_window(const std::shared_ptr<WindowImpl>& window);

  private:
    std::atomic<std::thread::id> main_thread_{};
    mutable std::mutex registry_mutex_;
    std::map<std::string, std::shared_ptr<WindowImpl>, std::less<>> windows_;
    std::map<std::string, std::shared_ptr<WebviewImpl>, std::less<>> webviews_;
    mutable std::mutex state_mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
    mutable std::mutex listeners_mutex_;
    std::map<std::uint64_t, std::pair<std::string, NativeEventListener>> listeners_;
    std::uint64_t next_listener_ = 1;
    mutable std::mutex tray_mutex_;
    std::map<std::string, TrayHandlers> trays_;
    std::uint64_t next_tray_ = 1;
};

// The answer of `fn`, computed on the main thread: at once there, otherwise posted and waited
// for. A task that the loop drops unrun releases the waiter with PostFailed.
template <class T>
Result<T> call_on_main(AppCore& core, std::function<Result<T>()> fn) {
    if (core.on_main_thread())
        return fn();
    struct Slot {
        std::mutex mutex;
        std::condition_variable cv;
        std::optional<Result<T>> value;
        bool done = false;
        void finish(std::optional<Result<T>> v) {
            std::lock_guard lock(mutex);
            if (done)
                return;
            value = std::move(v);
            done = true;
            cv.notify_all();
        }
    };
    struct Releaser {
        std::shared_ptr<Slot> slot;
        ~Releaser() { slot->finish(std::nullopt); }
    };
    auto slot = std::make_shared<Slot>();
    std::shared_ptr<Releaser> releaser(new Releaser{slot});
    Status posted = core.backend->post(
        [releaser, fn = std::move(fn)]() mutable { releaser->slot->finish(fn()); });
    releaser.reset();
    if (!posted)
        return std::unexpected(posted.error());
    std::unique_lock lock(slot->mutex);
    slot->cv.wait(lock, [&] { return slot->done; });
    if (!slot->value)
        return host_error(ErrorKind::PostFailed,
                          "the event loop ended before it carried out the request");
    return std::move(*slot->value);
}

inline std::shared_ptr<AppCore> core_of(const std::weak_ptr<AppCore>& weak) {
    return weak.lock();
}

Error window_gone(std::string_view label);
Error webview_gone(std::string_view label);

}  // namespace host::detail
