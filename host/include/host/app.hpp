// The application: its builder and facilities, the reference-counted handle, run events,
// shared state keyed by type, events to pages, and tasks for the main (event-loop) thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "host/context.hpp"
#include "host/error.hpp"
#include "host/host_key.hpp"

namespace host {

namespace detail {
class AppCore;
struct BuilderState;
struct FacilityFactory;
struct ExitVeto;
}  // namespace detail

class Window;
class WindowEvent;
class CommandCall;

// A copy of the application handle; every copy refers to the same application.
class AppHandle {
  public:
    AppHandle() = default;
    explicit AppHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}
    detail::AppCore& core(detail::HostKey) const { return *core_; }
    const std::shared_ptr<detail::AppCore>& core_ptr(detail::HostKey) const { return core_; }
    explicit operator bool() const { return core_ != nullptr; }

  private:
    std::shared_ptr<detail::AppCore> core_;
};

AppHandle clone_app_handle(const AppHandle& app);

// ---- facilities ---------------------------------------------------------------------------

// One facility of the host, ready to be registered with a builder.
class Plugin {
  public:
    explicit Plugin(std::shared_ptr<detail::FacilityFactory> factory)
        : factory_(std::move(factory)) {}
    const std::shared_ptr<detail::FacilityFactory>& factory(detail::HostKey) const {
        return factory_;
    }

  private:
    std::shared_ptr<detail::FacilityFactory> factory_;
};

using SecondLaunchHandler =
    std::function<void(const AppHandle& app, std::vector<std::string> args, std::string cwd)>;

// Opens links in the system's default handler; `page_link_script` adds the page script that
// catches link clicks meant for a new window.
Plugin init_link_opener_plugin(bool page_link_script);
// Hands a second launch over to the running instance, which calls `on_second_launch` on its
// main thread; the second process then ends with status 0.
Plugin init_single_instance_plugin(SecondLaunchHandler on_second_launch);
// The update service, configured from the build-time values.
Plugin init_updater_plugin();
// Lets pages exit or restart the program.
Plugin init_process_plugin();

// ---- run events ---------------------------------------------------------------------------

// The exit code that marks a restart request; a veto never stops it.
inline constexpr int RESTART_EXIT_CODE = 0x7fffffff;

enum class RunEventKind {
    Ready,          // the event loop is ready (after the set-up step)
    ExitRequested,  // something asks the event loop to end; may be vetoed
    LoopEnded,      // the event loop has ended
};

class RunEvent {
  public:
    RunEvent(RunEventKind kind, std::optional<int> exit_code,
             std::shared_ptr<detail::ExitVeto> veto)
        : kind_(kind), exit_code_(exit_code), veto_(std::move(veto)) {}
    RunEventKind kind() const { return kind_; }
    std::optional<int> exit_code() const { return exit_code_; }
    const std::shared_ptr<detail::ExitVeto>& veto_state(detail::HostKey) const { return veto_; }

  private:
    RunEventKind kind_;
    std::optional<int> exit_code_;
    std::shared_ptr<detail::ExitVeto> veto_;
};

// Refuses the pending exit request; a request carrying RESTART_EXIT_CODE passes all the same.
void veto_exit_request(const RunEvent& event);

// ---- builder and application --------------------------------------------------------------

using SetupStep = std::function<Status(const AppHandle& app)>;
using WindowEventHandler = std::function<void(const Window& window, const WindowEvent& event)>;
// Returns false when the command is not one of the handler's; the host then answers the call
// with its command-not-found error.
using CommandHandler = std::function<bool(const CommandCall& call)>;
using RunEventCallback = std::function<void(const AppHandle& app, const RunEvent& event)>;

class ApplicationBuilder {
  public:
    ApplicationBuilder();
    ~ApplicationBuilder();
    ApplicationBuilder(ApplicationBuilder&&) noexcept;
    ApplicationBuilder& operator=(ApplicationBuilder&&) noexcept;
    detail::BuilderState& state(detail::HostKey) { return *state_; }

  private:
    std::unique_ptr<detail::BuilderState> state_;
};

ApplicationBuilder create_application_builder();
void register_plugin(ApplicationBuilder& builder, Plugin plugin);
void set_setup_step(ApplicationBuilder& builder, SetupStep step);
void set_window_event_handler(ApplicationBuilder& builder, WindowEventHandler handler);
void set_command_handler(ApplicationBuilder& builder, CommandHandler handler);

class Application {
  public:
    explicit Application(AppHandle handle) : handle_(std::move(handle)) {}
    const AppHandle& handle() const { return handle_; }

  private:
    AppHandle handle_;
};

Result<Application> build_application(ApplicationBuilder&& builder, AppContext&& context);

// Runs the event loop on the calling thread, which becomes the main thread, until it ends.
// At the ready event the set-up step runs first; a failing set-up writes
// "Failed to setup app: <text>" to standard error and ends the process with status 101.
// Returns the exit code of the request that ended the loop (0 when none was given).
int run_application(Application&& app, RunEventCallback on_run_event);

// The build-time context the application was built with.
const AppContext& app_context(const AppHandle& app);
std::optional<IconImage> default_window_icon(const AppHandle& app);

// ---- main thread --------------------------------------------------------------------------

// Runs the task at once when called on the main thread; queues it to the event loop otherwise.
Status run_on_main_thread(const AppHandle& app, std::function<void()> task);
bool is_main_thread(const AppHandle& app);

// ---- shared state -------------------------------------------------------------------------

namespace detail {
bool manage_state_erased(const AppHandle& app, std::type_index type, std::shared_ptr<void> state);
std::shared_ptr<void> lookup_state_erased(const AppHandle& app, std::type_index type);
}  // namespace detail

// Stores the one record of type T; false when one is stored already (the first one stays).
template <class T>
bool manage_state(const AppHandle& app, std::shared_ptr<T> state) {
    return detail::manage_state_erased(app, std::type_index(typeid(T)), std::move(state));
}

// The stored record of type T, or null before it is stored.
template <class T>
std::shared_ptr<T> lookup_managed_state(const AppHandle& app) {
    return std::static_pointer_cast<T>(
        detail::lookup_state_erased(app, std::type_index(typeid(T))));
}

// ---- events -------------------------------------------------------------------------------

// Letters, digits, "-", "/", ":" and "_", at least one character.
bool is_valid_event_name(std::string_view name);

// Sends a named event with a JSON payload to every web view that subscribed to the name, and
// to every native listener (called at once, on the caller's thread). Pages get it through the
// main thread.
Status emit_event_to_all(const AppHandle& app, std::string_view event,
                         const std::string& payload_json);

using NativeEventListener =
    std::function<void(std::string_view event, std::string_view payload_json)>;
// A native listener for one event name ("*" for every event); returns its id.
std::uint64_t listen_native_event(const AppHandle& app, std::string event,
                                  NativeEventListener listener);
void unlisten_native_event(const AppHandle& app, std::uint64_t id);

}  // namespace host
