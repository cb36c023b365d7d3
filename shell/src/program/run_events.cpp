#include "program/run_events.hpp"

#include "main_window/window_operations.hpp"
#include "main_window/window_size_saving.hpp"
#include "state/shell_state.hpp"

namespace kiv {

void on_run_event(const host::AppHandle& app, const host::RunEvent& event) {
    // The loop's end comes before a restart replaces the process, which runs no exit hook.
    if (event.kind() == host::RunEventKind::LoopEnded) {
        flush_window_size();
        return;
    }
    if (event.kind() != host::RunEventKind::ExitRequested)
        return;
    auto state = host::lookup_managed_state<ShellState>(app);
    if (!state)
        return;
    // The host lets a restart pass whatever the veto says.
    if (state->config.behavior.close_to_tray && !state->quitting.load())
        host::veto_exit_request(event);
}

void on_second_launch(const host::AppHandle& app, const std::vector<std::string>& args,
                      const std::string& cwd) {
    (void)args;
    (void)cwd;
    (void)show_main_window(app);
}

}  // namespace kiv
