/*
 * Builds the text of config.toml by hand. write_config_text walks the field table section by
 * section, opens one table per section and passes each value to the TomlWriter method of its kind,
 * which appends the key, the formatted value and the form's line end. format_toml_float spells the
 * numbers and format_toml_string the strings; only strings can fail, when they are not valid
 * UTF-8.
 */
#include "config/config_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "config/config_fields.hpp"
#include "config/utf8.hpp"

namespace kiv {

void TomlWriter::end_line() {
    out_ += form_.line_end;
}

void TomlWriter::table(std::string_view name) {
    // The previous line has already ended, so this adds one empty line before each table after the
    // first.
    if (!out_.empty()) {
        end_line();
    }
    out_ += '[';
    out_ += name;
    out_ += ']';
    end_line();
}

void TomlWriter::comment(std::string_view text) {
    if (form_.comments) {
        out_ += "# ";
        out_ += text;
        end_line();
    }
}

void TomlWriter::key(std::string_view name) {
    out_ += name;
    out_ += " = ";
}

Expected<void> TomlWriter::text(std::string_view key_name, std::string_view value) {
    auto quoted = format_toml_string(value);
    if (!quoted) {
        return fail(std::string(key_name) + ": " + quoted.error());
    }
    key(key_name);
    out_ += *quoted;
    end_line();
    return {};
}

void TomlWriter::number(std::string_view key_name, double value) {
    key(key_name);
    // Up to 2^53 every whole double is an integer that reads back exactly; -0 would lose its
    // sign as one. The rest keep the float form.
    constexpr double EXACT_INTEGERS = 9007199254740992.0;
    // The bound keeps the cast to int64 exact. For example, 1280 passes and gives "1280" in the
    // default text form, while -0 and 0.5 fail and go through format_toml_float.
    const bool exact_integer = std::fabs(value) <= EXACT_INTEGERS && std::trunc(value) == value &&
                               !(value == 0 && std::signbit(value));
    if (form_.whole_numbers_as_integers && exact_integer) {
        out_ += std::to_string(static_cast<std::int64_t>(value));
    } else {
        out_ += format_toml_float(value);
    }
    end_line();
}

void TomlWriter::flag(std::string_view key_name, bool value) {
    key(key_name);
    out_ += value ? "true" : "false";
    end_line();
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
    // Fixed notation writes a whole value without a point, such as 3e9 as "3000000000"; appending
    // ".0" keeps it a TOML float.
    if (digits.find('.') == std::string::npos) {
        digits += ".0";
    }
    return digits;
}

Expected<std::string> format_toml_string(std::string_view value) {
    if (!is_valid_utf8(value)) {
        return fail("text is not valid UTF-8");
    }
    std::string out = "\"";
    // Bytes are taken one at a time. Those of 0x80 and above pass unchanged, so multi-byte
    // characters, already checked above, are copied whole.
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

namespace {

// The overload is chosen by the member's type, so each field's kind picks its writer; only text
// can fail.
Expected<void> write_value(TomlWriter& writer, std::string_view key, const std::string& value) {
    return writer.text(key, value);
}

Expected<void> write_value(TomlWriter& writer, std::string_view key, double value) {
    writer.number(key, value);
    return {};
}

Expected<void> write_value(TomlWriter& writer, std::string_view key, bool value) {
    writer.flag(key, value);
    return {};
}

}  // namespace

Expected<std::string> write_config_text(const AppConfig& config, const TomlForm& form) {
    TomlWriter writer(form);
    Expected<void> written;
    for_each_config_section([&](const auto& section) {
        const auto& values = config.*section.member;
        writer.table(section.key);
        section.for_each_field([&](const auto& field) {
            // After the first failure, later fields are skipped but later table headers are still
            // written, so the first error is the one kept.
            if (!written) {
                return;
            }
            if (!field.comment.empty()) {
                writer.comment(field.comment);
            }
            written = write_value(writer, field.key, values.*field.member);
        });
    });
    KIV_TRY(std::move(written));
    return writer.output();
}

Expected<std::string> write_app_config(const AppConfig& config) {
    return write_config_text(config, SAVED_FORM);
}

}  // namespace kiv
