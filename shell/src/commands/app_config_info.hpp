// The reply of `get_app_config`: what the chrome page takes from the configuration, with the
// live chrome theme in place of the configured one.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "state/shell_state.hpp"

namespace kiv {

inline constexpr char REPORTED_PLATFORM[] = "windows";

struct AppConfigInfo {
    std::string name;
    std::string home_url;
    std::string theme;
    std::string platform;
    bool close_to_tray = false;
    friend bool operator==(const AppConfigInfo&, const AppConfigInfo&) = default;
};

// With the configured theme; `get_app_config` puts the live one in.
AppConfigInfo build_app_config_info(const ShellState& state);
AppConfigInfo get_app_config(ShellState& state);
nlohmann::ordered_json write_app_config_info_json(const AppConfigInfo& info);

}  // namespace kiv
