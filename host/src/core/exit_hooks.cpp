// Work that must be done before the process ends (a pending save), run by `exit_process` and,
// once a hook exists, on SIGTERM and SIGINT. A signal handler may do next to nothing, so it
// only wakes a thread of its own, which runs the hooks and then lets the signal end the
// process as it would have without them.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/exit_hooks.hpp"
#include "host/process.hpp"

namespace host {

namespace detail {
namespace {

struct Hooks {
    std::mutex mutex;
    std::condition_variable done_cv;
    std::vector<std::function<void()>> list;
    bool started = false;
    bool done = false;
    std::thread::id runner;
};
Hooks& hooks() {
    static auto* made = new Hooks();  // never destroyed: a late exit may still use it
    return *made;
}

constexpr int ENDING_SIGNALS[] = {SIGTERM, SIGINT};
int signal_pipe[2] = {-1, -1};
pid_t signal_owner = 0;
volatile sig_atomic_t signalled = 0;

void end_by(int number) {
    ::signal(number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(number);
}

void on_ending_signal(int number) {
    // A second signal, or one in a forked child that has no watcher, ends the process at once.
    if (signalled != 0 || ::getpid() != signal_owner) {
        end_by(number);
        return;
    }
    signalled = number;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signal_pipe[1], &byte, 1);
}

void watch_signals() {
    unsigned char byte = 0;
    while (::read(signal_pipe[0], &byte, 1) != 1) {
    }
    run_exit_hooks();
    end_by(byte);
}

void handle_ending_signals() {
    if (::pipe2(signal_pipe, O_CLOEXEC) != 0) {
        print_to_stderr(
            "exit hooks: no pipe for the signal watcher; SIGTERM and SIGINT end the "
            "program without them");
        return;
    }
    signal_owner = ::getpid();
    try {
        std::thread(watch_signals).detach();
    } catch (const std::system_error&) {
        print_to_stderr(
            "exit hooks: no signal watcher; SIGTERM and SIGINT end the program "
            "without them");
        return;
    }
    for (int number : ENDING_SIGNALS) {
        struct sigaction current {};
        // A signal that whoever started us ignores (nohup, a background job) stays ignored.
        if (::sigaction(number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
            continue;
        struct sigaction action {};
        action.sa_handler = on_ending_signal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(number, &action, nullptr);
    }
}

}  // namespace

void run_exit_hooks() {
    Hooks& all = hooks();
    std::vector<std::function<void()>> list;
    {
        std::unique_lock lock(all.mutex);
        if (all.started) {
            // A second way out (the quit item while a SIGTERM is handled, say) waits for the
            // first one's hooks, which bound themselves; the thread running them does not.
            if (all.runner != std::this_thread::get_id())
                all.done_cv.wait(lock, [&] { return all.done; });
            return;
        }
        all.started = true;
        all.runner = std::this_thread::get_id();
        list = all.list;
    }
    for (const auto& hook : list) {
        try {
            hook();
        } catch (...) {
            print_to_stderr("exit hooks: a hook ended abnormally");
        }
    }
    std::lock_guard lock(all.mutex);
    all.done = true;
    all.done_cv.notify_all();
}

}  // namespace detail

void add_exit_hook(std::function<void()> hook) {
    static std::once_flag signals_handled;
    {
        std::lock_guard lock(detail::hooks().mutex);
        detail::hooks().list.push_back(std::move(hook));
    }
    std::call_once(signals_handled, detail::handle_ending_signals);
}

}  // namespace host
