// The configuration record that config.toml holds, its built-in defaults and the default text
// that a first start writes to the per-user folder.
#pragma once

#include <string>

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

// The text of a default config.toml: the default record in the form of config_fields.hpp, with
// CR LF line ends, one comment and integer sizes.
extern const std::string DEFAULT_CONFIG_TEXT;

// The record that DEFAULT_CONFIG_TEXT reads as.
AppConfig default_config();

}  // namespace kiv
