// Placement of the chrome web view and the tab web views inside the main window, and the
// scheduling that makes every layout run in one piece on the main thread.
#pragma once

#include "base/expected.hpp"
#include "host/app.hpp"
#include "host/window.hpp"
#include "main_window/layout_geometry.hpp"
#include "tab_manager/tab_manager.hpp"

namespace kiv {

inline constexpr char MAIN_LABEL[] = "main";

// Off the main thread its two getters wait for the main thread; never call it under the tab lock.
Expected<host::LogicalSize> main_window_logical_size(const host::Window& window);
Expected<void> layout_chrome_bar(TabManager& manager);
// Main thread only.
Expected<void> apply_layout(TabManager& manager);

// Any thread, never waits. On the main thread the layout is done when it returns, so it must
// not be called there while the tab lock is held.
void schedule_layout(const host::AppHandle& app);
void post_layout_task(const host::AppHandle& app);
void run_layout_task(const host::AppHandle& app);

Expected<void> watch_main_window(TabManager& manager);
void on_main_window_event(const host::AppHandle& app, const host::WindowEvent& event);

}  // namespace kiv
