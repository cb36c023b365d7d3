// Ending and restarting the process, and the standard-error line writer.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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

}  // namespace detail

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
        core.restart_in_place();
        exit_process(0);
    }
    (void)core.backend->post(
        [keep = app.core_ptr(detail::host_key)] { keep->request_exit(RESTART_EXIT_CODE); });
    detail::park_forever();
}

}  // namespace host
