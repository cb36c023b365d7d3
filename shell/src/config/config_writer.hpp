// Writes an AppConfig as the text of config.toml: four tables, LF line ends, floats in plain
// decimal form. The format is ours, not a TOML library's, since its exact text is fixed.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "config/app_config.hpp"

namespace kiv {

// Collects the lines of a TOML document. A table header after the first is preceded by one
// empty line; every line ends with LF.
class TomlWriter {
  public:
    void table(std::string_view name);
    std::expected<void, std::string> text(std::string_view key, std::string_view value);
    void number(std::string_view key, double value);
    void flag(std::string_view key, bool value);

    const std::string& output() const { return out_; }

  private:
    void key(std::string_view name);

    std::string out_;
};

// The shortest plain decimal that reads back to the same double, never with an exponent;
// a whole value gets ".0" (1280 gives "1280.0"). Infinities and NaN use TOML's words.
std::string format_toml_float(double value);

// A TOML basic string that reads back to `value`, or an error when it is not valid UTF-8.
std::expected<std::string, std::string> format_toml_string(std::string_view value);

std::expected<std::string, std::string> write_app_config(const AppConfig& config);

std::expected<void, std::string> write_app_section(const AppSection& section, TomlWriter& writer);
std::expected<void, std::string> write_window_section(const WindowSection& section,
                                                      TomlWriter& writer);
std::expected<void, std::string> write_behavior_section(const BehaviorSection& section,
                                                        TomlWriter& writer);
std::expected<void, std::string> write_chrome_section(const ChromeSection& section,
                                                      TomlWriter& writer);

}  // namespace kiv
