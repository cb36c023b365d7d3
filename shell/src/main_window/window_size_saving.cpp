/*
 * Holds the single size saver for the process in an atomic pointer that stays null until the first
 * call to window_size_saver. The flush reads that pointer without creating a saver. The exit hook
 * registered here runs the same flush.
 */
#include "main_window/window_size_saving.hpp"

#include <atomic>
#include <mutex>
#include <string>

#include "config/config.hpp"
#include "host/process.hpp"

namespace kiv {

namespace {

// Null means no saver was ever started; the flush relies on this to tell that no save can be
// pending.
std::atomic<SizeSaver*> started_saver{nullptr};

}  // namespace

SizeSaver& window_size_saver() {
    static std::once_flag made;
    std::call_once(made, [] {
        // Never destroyed: a static destructor would join the thread while an exit path may
        // still flush it.
        started_saver.store(
            new SizeSaver([](double width, double height) { save_window_size(width, height); },
                          [](std::string_view line) { host::print_to_stderr(line); }));
    });
    return *started_saver.load();
}

void flush_window_size() {
    SizeSaver* saver = started_saver.load();
    // With no saver there is nothing to wait for and nothing is printed; only a flush that
    // outlasts the bound writes the line.
    if (saver != nullptr && !saver->flush(SIZE_FLUSH_BOUND))
        host::print_to_stderr("[config] the window size was not saved within " +
                              std::to_string(SIZE_FLUSH_BOUND.count()) + " ms; ending anyway");
}

void flush_window_size_at_exit() {
    static std::once_flag added;
    // The once_flag keeps repeated calls from adding the hook twice, which would make each exit
    // path flush twice.
    std::call_once(added, [] { host::add_exit_hook(flush_window_size); });
}

}  // namespace kiv
