// The configuration record that config.toml holds, its built-in defaults and the default text
// that a first start writes to the per-user folder.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "kiv/build_settings.hpp"

namespace kiv {

std::string default_app_name();
std::string default_home_url();
std::string default_theme();

// Each member starts at its default, so a value-initialised record is the default record.
struct AppSection {
    std::string name = default_app_name();
    std::string home_url = default_home_url();

    bool operator==(const AppSection&) const = default;
};

struct WindowSection {
    double width = 1280.0;
    double height = 800.0;
    bool remember_size = true;

    bool operator==(const WindowSection&) const = default;
};

struct BehaviorSection {
    bool close_to_tray = true;
    bool single_instance = true;
    bool start_hidden = false;

    bool operator==(const BehaviorSection&) const = default;
};

struct ChromeSection {
    std::string theme = default_theme();
    bool show_tab_search = false;

    bool operator==(const ChromeSection&) const = default;
};

struct AppConfig {
    AppSection app;
    WindowSection window;
    BehaviorSection behavior;
    ChromeSection chrome;

    bool operator==(const AppConfig&) const = default;
};

namespace detail {

// Joins string literals at compile time, so the default text can embed the build-time home
// address and still be one constant.
template <std::size_t... N>
consteval auto join_literals(const char (&... parts)[N]) {
    std::array<char, ((N - 1) + ... + 0) + 1> out{};
    std::size_t at = 0;
    auto append = [&](const char* part, std::size_t size) {
        for (std::size_t i = 0; i + 1 < size; ++i) {
            out[at++] = part[i];
        }
    };
    (append(parts, N), ...);
    out[at] = '\0';
    return out;
}

inline constexpr auto DEFAULT_CONFIG_STORAGE =
    join_literals("[app]\r\n", "name = \"KIV - ERP\"\r\n", "home_url = \"", build::DEFAULT_HOME_URL,
                  "\"\r\n", "\r\n", "[window]\r\n", "width = 1280\r\n", "height = 800\r\n",
                  "remember_size = true\r\n", "\r\n", "[behavior]\r\n", "close_to_tray = true\r\n",
                  "single_instance = true\r\n", "start_hidden = false\r\n", "\r\n", "[chrome]\r\n",
                  "# Tema inicial do shell antes do CRM carregar (light | dark)\r\n",
                  "theme = \"light\"\r\n", "show_tab_search = false\r\n");

}  // namespace detail

// The text of a default config.toml: CR LF line ends, one comment, integer sizes.
inline constexpr std::string_view DEFAULT_CONFIG_TEXT{detail::DEFAULT_CONFIG_STORAGE.data(),
                                                      detail::DEFAULT_CONFIG_STORAGE.size() - 1};

// The record that DEFAULT_CONFIG_TEXT reads as.
AppConfig default_config();

}  // namespace kiv
