#include "base/error_texts.hpp"
#include "host/process.hpp"
#include "main_window/layout.hpp"
#include "state/shell_state.hpp"
#include "tab_manager/tab_manager.hpp"

namespace kiv {

void schedule_layout(const host::AppHandle& app) {
    (void)host::run_on_main_thread(
        app, [handle = host::clone_app_handle(app)] { post_layout_task(handle); });
}

// Posting from the main thread runs the task at once, so the layout itself happens inside
// this task: a layout scheduled from a worker waits for one turn of the event loop, not two.
void post_layout_task(const host::AppHandle& app) {
    (void)host::run_on_main_thread(
        app, [handle = host::clone_app_handle(app)] { run_layout_task(handle); });
}

void run_layout_task(const host::AppHandle& app) {
    auto state = host::lookup_managed_state<ShellState>(app);
    if (!state)
        return;
    if (auto laid_out = apply_layout(*state->tab_manager); !laid_out) {
        host::print_to_stderr("apply_layout: " + laid_out.error());
    }
}

Expected<void> watch_main_window(TabManager& manager) {
    auto window = host::find_window_by_label(manager.app_handle, MAIN_LABEL);
    if (!window)
        return fail(MAIN_WINDOW_NOT_FOUND);
    host::add_window_event_listener(
        *window, [handle = host::clone_app_handle(manager.app_handle)](
                     const host::WindowEvent& event) { on_main_window_event(handle, event); });
    schedule_layout(manager.app_handle);
    return {};
}

void on_main_window_event(const host::AppHandle& app, const host::WindowEvent& event) {
    if (event.kind() == host::WindowEventKind::Resized)
        schedule_layout(app);
}

}  // namespace kiv
