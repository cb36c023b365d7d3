// The command bodies that belong to no other module: the tab list, the chrome page's
// preparation for a click, quitting, and the close button's choice between hiding and quitting.
#pragma once

#include <vector>

#include "base/expected.hpp"
#include "host/app.hpp"
#include "state/shell_state.hpp"
#include "tab_manager/tab_info.hpp"

namespace kiv {

std::vector<TabInfo> list_tabs(ShellState& state);
// Lays the window out at once and gives the chrome page the keyboard focus; main thread only.
Expected<void> prepare_chrome_interaction(const host::AppHandle& app, ShellState& state);
// Sets `quitting` when the state is there and ends the process with status 0, unanswered.
[[noreturn]] void quit_app(const host::AppHandle& app);
// Hides the main window while `close_to_tray` is on; quits otherwise.
Expected<void> window_close(const host::AppHandle& app, ShellState& state);

}  // namespace kiv
