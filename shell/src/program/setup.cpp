/*
 * The set-up step that runs once when the host's loop is ready. It loads the configuration and
 * clears temporaries left by earlier saves, then creates the main window and the tab manager that
 * watches it. It stores the shared state, starts the first tab and the theme watcher in the
 * background, and builds the tray. A failed window, watch or tray step ends set-up with its error,
 * but the background work already started keeps running.
 */
#include "program/setup.hpp"

#include <memory>
#include <utility>

#include "config/config.hpp"
#include "host/runtime.hpp"
#include "host/startup_trace.hpp"
#include "host/window.hpp"
#include "main_window/layout.hpp"
#include "main_window/window_size_saving.hpp"
#include "page_policy/failed_page.hpp"
#include "page_policy/view_addresses.hpp"
#include "program/initial_tab.hpp"
#include "state/shell_state.hpp"
#include "tab_manager/tab_manager.hpp"
#include "tab_operations/browser_keys.hpp"
#include "theme/theme_values.hpp"
#include "theme/theme_watcher.hpp"
#include "tray/tray.hpp"
#include "updater/update_checks.hpp"

namespace kiv {
namespace {

inline constexpr char CHROME_PAGE[] = "index.html";

}  // namespace

// The configured width and height become the inner size, and start_hidden creates the window
// invisible.
host::WindowConfig main_window_config(const AppConfig& config) {
    return host::WindowConfig{
        .label = MAIN_LABEL,
        .page = CHROME_PAGE,
        .title = config.app.name,
        .inner_size = {config.window.width, config.window.height},
        .visible = !config.behavior.start_hidden,
        // The chrome page draws the window buttons itself.
        .decorations = false,
        .on_navigation = on_chrome_navigation,
        .on_failed_page = on_failed_page,
        .on_key = on_main_window_key,
    };
}

Expected<void> setup_shell(const host::AppHandle& app) {
    host::trace_startup("set-up: entered");
    AppConfig config = load_config();
    host::trace_startup("set-up: configuration loaded");
    // No save of this process has started yet, so every temporary there is a killed one's.
    remove_stale_save_files();
    // Registered before the window exists, so a resize saved during start-up is still flushed on
    // exit.
    flush_window_size_at_exit();

    KIV_TRY(host::create_webview_window(app, main_window_config(config)));
    host::trace_startup("set-up: main window and chrome web view created");

    // Made after the window, because watch_main_window attaches to the window that was just
    // created.
    auto tab_manager = std::make_shared<TabManager>(host::clone_app_handle(app), config);
    KIV_TRY(watch_main_window(*tab_manager));

    std::string theme = normalize_theme(config.chrome.theme);
    (void)host::manage_state(app,
                             std::make_shared<ShellState>(config, tab_manager, std::move(theme)));

    // Detached, so set-up finishes without waiting for the first tab.
    host::detach_task(host::spawn_async_task([app = host::clone_app_handle(app), tab_manager] {
        create_initial_tab(app, tab_manager);
    }));
    host::trace_startup("set-up: first-tab task started");
    start_theme_watcher(host::clone_app_handle(app));

    // Coming after the detached task, a tray failure still leaves the first-tab task running.
    KIV_TRY(build_tray(app, config));
    host::trace_startup("set-up: tray built");
    spawn_startup_update_check(host::clone_app_handle(app));
    host::trace_startup("set-up: done");
    return {};
}

}  // namespace kiv
