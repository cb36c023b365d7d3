// The tray icon and its menu: the way back to a hidden main window, the manual update check,
// and a quit that ends the program even while closing the window only hides it.
#pragma once

#include "base/expected.hpp"
#include "config/config.hpp"
#include "host/tray.hpp"

namespace kiv {

inline constexpr char TRAY_OPEN_ID[] = "tray-open";
inline constexpr char TRAY_CHECK_UPDATES_ID[] = "tray-check-updates";
inline constexpr char TRAY_QUIT_ID[] = "tray-quit";
inline constexpr char TRAY_OPEN_TEXT[] = "Abrir";
inline constexpr char TRAY_CHECK_UPDATES_TEXT[] = "Verificar atualizações";
inline constexpr char TRAY_QUIT_TEXT[] = "Sair";

// Without a default window icon the program stops at once (exit status 101).
Expected<void> build_tray(const host::AppHandle& app, const AppConfig& config);
void on_tray_menu_item(const host::AppHandle& app, const host::MenuEvent& event);
void on_tray_click(const host::AppHandle& app, const host::TrayIconEvent& event);

}  // namespace kiv
