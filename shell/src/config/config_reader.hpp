// Turns the bytes of a config.toml into an AppConfig: the UTF-8 check, the TOML parse and the
// conversion of the parsed document, section by section.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "config/toml.hpp"

#include "config/app_config.hpp"

namespace kiv {

// The whole way from a file's bytes to its record. A leading byte-order mark is skipped; text
// that is not UTF-8, not TOML or not convertible gives an error.
std::expected<AppConfig, std::string> read_config_text(std::string_view bytes);

std::expected<AppConfig, std::string> read_app_config(const toml::table& document);

std::expected<AppSection, std::string> read_app_section(const toml::node& value);
std::expected<WindowSection, std::string> read_window_section(const toml::node& value);
std::expected<BehaviorSection, std::string> read_behavior_section(const toml::node& value);
std::expected<ChromeSection, std::string> read_chrome_section(const toml::node& value);

}  // namespace kiv
