/*
 * Builds the chrome page's configuration reply: the configured name, home URL and close-to-tray
 * choice, the fixed platform text and, through get_app_config, the live theme, all written as a
 * JSON object.
 */
#include "commands/app_config_info.hpp"

#include <mutex>

#include "state/shell_state.hpp"

namespace kiv {

AppConfigInfo build_app_config_info(const ShellState& state) {
    return AppConfigInfo{
        .name = state.config.app.name,
        .home_url = state.config.app.home_url,
        .theme = state.config.chrome.theme,
        .platform = REPORTED_PLATFORM,
        .close_to_tray = state.config.behavior.close_to_tray,
    };
}

AppConfigInfo get_app_config(ShellState& state) {
    AppConfigInfo info = build_app_config_info(state);
    std::string theme;
    {
        // Only the copy of current_theme is held under theme_lock, so a theme change may land just
        // after this read.
        std::lock_guard lock(state.theme_lock);
        theme = state.current_theme;
    }
    info.theme = std::move(theme);
    return info;
}

nlohmann::ordered_json write_app_config_info_json(const AppConfigInfo& info) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["name"] = info.name;
    json["home_url"] = info.home_url;
    json["theme"] = info.theme;
    json["platform"] = info.platform;
    json["close_to_tray"] = info.close_to_tray;
    return json;
}

}  // namespace kiv
