#include "config/config_reader.hpp"

#include "config/config_fields.hpp"
#include "config/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <utility>

namespace kiv {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Reads one section's fields in their described order, from a table by key or from an inline
// array by position, and keeps the first error. A date-time stands for an empty section.
class FieldReader {
  public:
    FieldReader(const toml::node& value, std::string_view section) : section_(section) {
        if (const auto* table = value.as_table()) {
            table_ = table;
        } else if (const auto* array = value.as_array()) {
            array_ = array;
        } else if (!value.is_date() && !value.is_time() && !value.is_date_time()) {
            note_wrong_type("", "a table, an inline array or a date-time");
        }
    }

    void read(std::string_view key, std::string& out) {
        if (const toml::node* node = next(key)) {
            if (const auto* value = node->as_string()) {
                out = value->get();
            } else {
                note_wrong_type(key, "a string");
            }
        }
    }

    // A TOML integer becomes the float of the same value.
    void read(std::string_view key, double& out) {
        if (const toml::node* node = next(key)) {
            if (const auto* value = node->as_floating_point()) {
                out = value->get();
            } else if (const auto* integer = node->as_integer()) {
                out = static_cast<double>(integer->get());
            } else {
                note_wrong_type(key, "a float or an integer");
            }
        }
    }

    void read(std::string_view key, bool& out) {
        if (const toml::node* node = next(key)) {
            if (const auto* value = node->as_boolean()) {
                out = value->get();
            } else {
                note_wrong_type(key, "a boolean");
            }
        }
    }

    std::optional<std::string> take_error() { return std::move(error_); }

  private:
    // The node of the next field, or null where it is absent (or where an error already stands).
    const toml::node* next(std::string_view key) {
        const std::size_t position = position_++;
        if (error_) {
            return nullptr;
        }
        if (table_ != nullptr) {
            return table_->get(key);
        }
        if (array_ != nullptr && position < array_->size()) {
            return array_->get(position);
        }
        return nullptr;
    }

    void note_wrong_type(std::string_view key, std::string_view expected) {
        if (error_) {
            return;
        }
        std::string where(section_);
        if (!key.empty()) {
            where += '.';
            where += key;
        }
        error_ = where + ": expected " + std::string(expected);
    }

    std::string_view section_;
    const toml::table* table_ = nullptr;
    const toml::array* array_ = nullptr;
    std::size_t position_ = 0;
    std::optional<std::string> error_;
};

}  // namespace

Expected<AppConfig> read_config_text(std::string_view bytes) {
    if (!is_valid_utf8(bytes)) {
        return fail("not valid UTF-8");
    }
    if (bytes.starts_with(BYTE_ORDER_MARK)) {
        bytes.remove_prefix(BYTE_ORDER_MARK.size());
    }
    // The parser would skip a second mark as well; only the leading one is allowed.
    if (bytes.starts_with(BYTE_ORDER_MARK)) {
        return fail("a byte-order mark inside the text");
    }
    try {
        const toml::table document = toml::parse(bytes);
        return read_app_config(document);
    } catch (const toml::parse_error& error) {
        return fail(std::string(error.description()));
    } catch (const std::exception& error) {
        return fail(std::string(error.what()));
    }
}

Expected<AppConfig> read_app_config(const toml::table& document) {
    AppConfig config;
    std::optional<std::string> error;
    // An absent section keeps the defaults that the record starts with.
    for_each_config_section([&](const auto& section) {
        const toml::node* value = document.get(section.key);
        if (error || value == nullptr) {
            return;
        }
        FieldReader fields(*value, section.key);
        auto& out = config.*section.member;
        section.for_each_field(
            [&](const auto& field) { fields.read(field.key, out.*field.member); });
        error = fields.take_error();
    });
    if (error) {
        return fail(std::move(*error));
    }
    return config;
}

}  // namespace kiv
