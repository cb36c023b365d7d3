/*
 * Starts a detached thread that sleeps for the period, then probes the active tab, and repeats
 * without end. Each pass reads the active label under the tab lock inside `active_tab_label` and
 * posts the probe after that lock is released.
 */
#include "theme/theme_watcher.hpp"

#include <mutex>
#include <optional>
#include <string>

#include "host/runtime.hpp"
#include "state/shell_state.hpp"
#include "theme/theme_probe.hpp"

namespace kiv {

void start_theme_watcher(host::AppHandle app) {
    auto thread =
        host::spawn_named_thread(THEME_WATCHER_THREAD_NAME, std::nullopt,
                                 [handle = std::move(app)] { theme_watcher_loop(handle); });
    if (thread)
        host::detach_thread(std::move(*thread));
}

void theme_watcher_loop(const host::AppHandle& app) {
    for (;;) {
        // The sleep comes before each pass, so the first probe runs one period after start.
        host::sleep_current_thread(0, THEME_WATCHER_PERIOD_NS);
        theme_watcher_pass(app);
    }
}

void theme_watcher_pass(const host::AppHandle& app) {
    auto state = host::lookup_managed_state<ShellState>(app);
    if (!state)
        return;
    // With no active tab, or an active id without an entry, this is an error and the pass does
    // nothing.
    auto label = state->tab_manager->active_tab_label();
    // The probe runs outside the lock: the result comes back on the main thread.
    if (label)
        probe_tab_theme(app, *label);
}

}  // namespace kiv
