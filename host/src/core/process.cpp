// Ending and restarting the process, and the standard-error line writer.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "core/app_core.hpp"
#include "core/exit_hooks.hpp"
#include "host/posix.hpp"
#include "host/process.hpp"
#include "host/runtime.hpp"

namespace host {

namespace detail {
namespace {

std::mutex& observer_mutex() {
    static std::mutex* mutex = new std::mutex();
    return *mutex;
}
std::function<void(std::string_view)>& observer() {
    static auto* slot = new std::function<void(std::string_view)>();
    return *slot;
}

[[noreturn]] void park_forever() {
    while (true)
        sleep_current_thread(3600, 0);
}

}  // namespace

void set_stderr_observer(std::function<void(std::string_view line)> new_observer) {
    std::lock_guard lock(observer_mutex());
    observer() = std::move(new_observer);
}

// The process facility: pages ask to exit (through the run-event veto) or to restart.
Plugin make_process_plugin() {
    return make_plugin("process", [](const AppHandle&) -> Result<std::unique_ptr<Facility>> {
        auto facility = std::make_unique<CommandTableFacility>();
        facility->add("exit", [](const CommandCall& call) {
            const auto& args = call.arguments();
            auto it = args.find("code");
            std::optional<int> code;
            if (it != args.end() && it->is_number_unsigned()) {
                const auto value = it->get<std::uint64_t>();
                if (value <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
                    code = static_cast<int>(value);
            } else if (it != args.end() && it->is_number_integer()) {
                const auto value = it->get<std::int64_t>();
                if (value >= std::numeric_limits<int>::min() &&
                    value <= std::numeric_limits<int>::max())
                    code = static_cast<int>(value);
            }
            if (!code) {
                respond_to_command(
                    call, std::unexpected("invalid args `code` for command `" + call.name() +
                                          "`: expected a 32-bit whole number"));
                return;
            }
            // The host's restart code would pass the exit veto and restart the program: only the
            // restart command may ask for that.
            if (*code == RESTART_EXIT_CODE) {
                respond_to_command(
                    call,
                    std::unexpected("invalid args `code` for command `" + call.name() +
                                    "`: " + std::to_string(RESTART_EXIT_CODE) +
                                    " is the host's restart code; use plugin:process|restart"));
                return;
            }
            // Answered first: when the request goes through, the loop ends and the page with it.
            respond_to_command(call, std::string("null"));
            call.app().core(detail::host_key).request_exit(*code);
        });
        facility->add("restart", [](const CommandCall& call) {
            respond_to_command(call, std::string("null"));
            call.app().core(detail::host_key).request_exit(RESTART_EXIT_CODE);
        });
        return std::unique_ptr<Facility>(std::move(facility));
    });
}

}  // namespace detail

Plugin init_process_plugin() {
    return detail::make_process_plugin();
}

void exit_process(int status) {
    detail::run_exit_hooks();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

void print_to_stderr(std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    // Standard error is where a failure would be told, so there is nowhere to tell this one.
    (void)posix::write_all(STDERR_FILENO, text);
    std::function<void(std::string_view)> tap;
    {
        std::lock_guard lock(detail::observer_mutex());
        tap = detail::observer();
    }
    if (tap)
        tap(line);
}

void restart_application(const AppHandle& app) {
    if (!app)
        detail::park_forever();
    detail::AppCore& core = app.core(detail::host_key);
    if (core.on_main_thread()) {
        // The loop cannot be returned to from here, so the end of the run happens in place.
        core.request_exit(RESTART_EXIT_CODE);
        core.deliver_run_event(RunEventKind::LoopEnded, RESTART_EXIT_CODE, nullptr);
        core.backend->relaunch();
        exit_process(0);
    }
    (void)core.backend->post(
        [keep = app.core_ptr(detail::host_key)] { keep->request_exit(RESTART_EXIT_CODE); });
    detail::park_forever();
}

}  // namespace host
