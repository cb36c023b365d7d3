#include "config/config_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "config/utf8.hpp"

namespace kiv {

void TomlWriter::table(std::string_view name) {
    if (!out_.empty()) {
        out_ += '\n';
    }
    out_ += '[';
    out_ += name;
    out_ += "]\n";
}

void TomlWriter::key(std::string_view name) {
    out_ += name;
    out_ += " = ";
}

std::expected<void, std::string> TomlWriter::text(std::string_view key_name,
                                                  std::string_view value) {
    auto quoted = format_toml_string(value);
    if (!quoted) {
        return std::unexpected(std::string(key_name) + ": " + quoted.error());
    }
    key(key_name);
    out_ += *quoted;
    out_ += '\n';
    return {};
}

void TomlWriter::number(std::string_view key_name, double value) {
    key(key_name);
    out_ += format_toml_float(value);
    out_ += '\n';
}

void TomlWriter::flag(std::string_view key_name, bool value) {
    key(key_name);
    out_ += value ? "true" : "false";
    out_ += '\n';
}

std::string format_toml_float(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    // Fixed notation without a precision is the shortest form that reads back exactly; the
    // buffer holds even the longest (the smallest subnormal, written out in full).
    std::array<char, 1100> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed);
    std::string digits(buffer.data(), result.ptr);
    if (digits.find('.') == std::string::npos) {
        digits += ".0";
    }
    return digits;
}

std::expected<std::string, std::string> format_toml_string(std::string_view value) {
    if (!is_valid_utf8(value)) {
        return std::unexpected("text is not valid UTF-8");
    }
    std::string out = "\"";
    for (const char c : value) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default: {
                const auto byte = static_cast<unsigned char>(c);
                if (byte < 0x20 || byte == 0x7F) {
                    std::array<char, 7> escape{};
                    std::snprintf(escape.data(), escape.size(), "\\u%04X", byte);
                    out += escape.data();
                } else {
                    out += c;
                }
            }
        }
    }
    out += '"';
    return out;
}

std::expected<std::string, std::string> write_app_config(const AppConfig& config) {
    TomlWriter writer;
    for (auto written :
         {write_app_section(config.app, writer), write_window_section(config.window, writer),
          write_behavior_section(config.behavior, writer),
          write_chrome_section(config.chrome, writer)}) {
        if (!written) {
            return std::unexpected(written.error());
        }
    }
    return writer.output();
}

std::expected<void, std::string> write_app_section(const AppSection& section, TomlWriter& writer) {
    writer.table("app");
    if (auto written = writer.text("name", section.name); !written) {
        return written;
    }
    return writer.text("home_url", section.home_url);
}

std::expected<void, std::string> write_window_section(const WindowSection& section,
                                                      TomlWriter& writer) {
    writer.table("window");
    writer.number("width", section.width);
    writer.number("height", section.height);
    writer.flag("remember_size", section.remember_size);
    return {};
}

std::expected<void, std::string> write_behavior_section(const BehaviorSection& section,
                                                        TomlWriter& writer) {
    writer.table("behavior");
    writer.flag("close_to_tray", section.close_to_tray);
    writer.flag("single_instance", section.single_instance);
    writer.flag("start_hidden", section.start_hidden);
    return {};
}

std::expected<void, std::string> write_chrome_section(const ChromeSection& section,
                                                      TomlWriter& writer) {
    writer.table("chrome");
    if (auto written = writer.text("theme", section.theme); !written) {
        return written;
    }
    writer.flag("show_tab_search", section.show_tab_search);
    return {};
}

}  // namespace kiv
