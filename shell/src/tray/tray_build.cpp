/*
 * Builds the tray menu (open, check updates, a separator, quit) and the tray icon, with the
 * configured name as tooltip, and wires both event callbacks. A host failure while creating an
 * item, the menu or the icon returns that error at once. A missing default icon ends the process
 * instead.
 */
#include <optional>
#include <utility>

#include "base/error_texts.hpp"
#include "host/process.hpp"
#include "tray/tray.hpp"

namespace kiv {

Expected<void> build_tray(const host::AppHandle& app, const AppConfig& config) {
    auto open =
        KIV_TRY(host::create_menu_item(app, TRAY_OPEN_ID, TRAY_OPEN_TEXT, true, std::nullopt));
    auto check = KIV_TRY(host::create_menu_item(app, TRAY_CHECK_UPDATES_ID, TRAY_CHECK_UPDATES_TEXT,
                                                true, std::nullopt));
    auto quit =
        KIV_TRY(host::create_menu_item(app, TRAY_QUIT_ID, TRAY_QUIT_TEXT, true, std::nullopt));
    auto separator = KIV_TRY(host::create_menu_separator(app));
    // The list order is the menu's order, so quit sits below the separator.
    auto menu = KIV_TRY(
        host::create_menu(app, {std::move(open), std::move(check), separator, std::move(quit)}));

    auto icon = host::default_window_icon(app);
    if (!icon) {
        host::print_to_stderr(DEFAULT_ICON_NOT_FOUND);
        host::exit_process(101);
    }

    host::TrayIconBuilder builder;
    builder.icon = *icon;
    builder.menu = std::move(menu);
    builder.tooltip = config.app.name;
    builder.on_menu_event = on_tray_menu_item;
    builder.on_icon_event = on_tray_click;
    // The host keeps the icon for the life of the process; the shell holds no handle to it.
    KIV_TRY(host::create_tray_icon(app, std::move(builder)));
    return {};
}

}  // namespace kiv
