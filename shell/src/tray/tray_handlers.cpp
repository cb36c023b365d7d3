/*
 * Dispatches tray events: menu items by id to showing the main window, a manual update check or
 * quitting, and a left click on the icon to showing the main window.
 */
#include "commands/shell_commands.hpp"
#include "main_window/window_operations.hpp"
#include "tray/tray.hpp"
#include "updater/update_checks.hpp"

namespace kiv {

void on_tray_menu_item(const host::AppHandle& app, const host::MenuEvent& event) {
    if (event.id == TRAY_OPEN_ID) {
        (void)show_main_window(app);
    } else if (event.id == TRAY_CHECK_UPDATES_ID) {
        // The check gets its own handle copy to keep for the spawned work.
        spawn_manual_update_check(host::clone_app_handle(app));
    } else if (event.id == TRAY_QUIT_ID) {
        quit_app(app);
    }
}

void on_tray_click(const host::AppHandle& app, const host::TrayIconEvent& event) {
    // Only the release of a left-button click shows the window; the press and other buttons are
    // ignored, and unknown menu ids above fall through unhandled.
    if (event.kind == host::TrayIconEvent::Kind::Click && event.button == host::MouseButton::Left &&
        event.button_state == host::MouseButtonState::Up) {
        (void)show_main_window(app);
    }
}

}  // namespace kiv
