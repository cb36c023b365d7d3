/*
 * Command bodies that act on the window, the chrome page's focus and the process itself.
 */
#include "commands/shell_commands.hpp"

#include <mutex>

#include "host/process.hpp"
#include "host/webview.hpp"
#include "main_window/layout.hpp"
#include "main_window/window_operations.hpp"
#include "state/shell_state.hpp"

namespace kiv {

std::vector<TabInfo> list_tabs(ShellState& state) {
    return state.tab_manager->tab_infos();
}

Expected<void> prepare_chrome_interaction(const host::AppHandle& app, ShellState& state) {
    // A layout failure returns at once as the error text, so focus is given only after a
    // successful layout.
    KIV_TRY(apply_layout(*state.tab_manager));
    // The chrome page's key shortcuts need the keyboard focus.
    if (auto chrome = host::find_webview_by_label(app, MAIN_LABEL))
        (void)host::focus_webview(*chrome);
    return {};
}

void quit_app(const host::AppHandle& app) {
    if (auto state = host::lookup_managed_state<ShellState>(app))
        state->quitting.exchange(true);
    host::exit_process(0);
}

Expected<void> window_close(const host::AppHandle& app, ShellState& state) {
    // With close_to_tray on, the hide's own result is the reply; otherwise quit_app ends the
    // process and nothing returns.
    if (state.config.behavior.close_to_tray)
        return hide_main_window(app);
    quit_app(app);
}

}  // namespace kiv
