// The live chrome theme: storing a new value under the theme lock and announcing each change
// to the chrome page with "chrome:theme-changed".
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "host/app.hpp"
#include "state/shell_state.hpp"

namespace kiv {

inline constexpr char THEME_CHANGED_EVENT[] = "chrome:theme-changed";

struct ThemeChangedPayload {
    std::string theme;
};

nlohmann::ordered_json write_theme_payload_json(const ThemeChangedPayload& payload);

// True when the stored theme changed; the event goes out after the theme lock is released.
bool apply_theme(const host::AppHandle& app, ShellState& state, const std::string& text);

}  // namespace kiv
