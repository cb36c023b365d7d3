#include "config/config_reader.hpp"

#include "config/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <utility>

namespace kiv {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Reads one section's fields in their field order, from a table by key or from an inline array
// by position, and keeps the first error. A date-time stands for an empty section.
class FieldReader {
  public:
    FieldReader(const toml::node& value, std::string_view section) : section_(section) {
        if (const auto* table = value.as_table()) {
            table_ = table;
        } else if (const auto* array = value.as_array()) {
            array_ = array;
        } else if (!value.is_date() && !value.is_time() && !value.is_date_time()) {
            fail("", "a table, an inline array or a date-time");
        }
    }

    void text(std::string_view key, std::string& out) {
        if (const toml::node* node = next(key)) {
            if (const auto* value = node->as_string()) {
                out = value->get();
            } else {
                fail(key, "a string");
            }
        }
    }

    // A TOML integer becomes the float of the same value.
    void number(std::string_view key, double& out) {
        if (const toml::node* node = next(key)) {
            if (const auto* value = node->as_floating_point()) {
                out = value->get();
            } else if (const auto* integer = node->as_integer()) {
                out = static_cast<double>(integer->get());
            } else {
                fail(key, "a float or an integer");
            }
        }
    }

    void flag(std::string_view key, bool& out) {
        if (const toml::node* node = next(key)) {
            if (const auto* value = node->as_boolean()) {
                out = value->get();
            } else {
                fail(key, "a boolean");
            }
        }
    }

    template <class Section>
    std::expected<Section, std::string> finish(Section section) {
        if (error_) {
            return std::unexpected(std::move(*error_));
        }
        return section;
    }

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

    void fail(std::string_view key, std::string_view expected) {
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

template <class Section, class Reader>
std::optional<std::string> read_section_into(const toml::table& document, std::string_view key,
                                             Reader reader, Section& out) {
    const toml::node* value = document.get(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    auto section = reader(*value);
    if (!section) {
        return std::move(section.error());
    }
    out = std::move(*section);
    return std::nullopt;
}

}  // namespace

std::expected<AppConfig, std::string> read_config_text(std::string_view bytes) {
    if (!is_valid_utf8(bytes)) {
        return std::unexpected("not valid UTF-8");
    }
    if (bytes.starts_with(BYTE_ORDER_MARK)) {
        bytes.remove_prefix(BYTE_ORDER_MARK.size());
    }
    // The parser would skip a second mark as well; only the leading one is allowed.
    if (bytes.starts_with(BYTE_ORDER_MARK)) {
        return std::unexpected("a byte-order mark inside the text");
    }
    try {
        const toml::table document = toml::parse(bytes);
        return read_app_config(document);
    } catch (const toml::parse_error& error) {
        return std::unexpected(std::string(error.description()));
    } catch (const std::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

std::expected<AppConfig, std::string> read_app_config(const toml::table& document) {
    AppConfig config;
    for (auto error :
         {read_section_into(document, "app", read_app_section, config.app),
          read_section_into(document, "window", read_window_section, config.window),
          read_section_into(document, "behavior", read_behavior_section, config.behavior),
          read_section_into(document, "chrome", read_chrome_section, config.chrome)}) {
        if (error) {
            return std::unexpected(std::move(*error));
        }
    }
    return config;
}

std::expected<AppSection, std::string> read_app_section(const toml::node& value) {
    AppSection section;
    FieldReader fields(value, "app");
    fields.text("name", section.name);
    fields.text("home_url", section.home_url);
    return fields.finish(std::move(section));
}

std::expected<WindowSection, std::string> read_window_section(const toml::node& value) {
    WindowSection section;
    FieldReader fields(value, "window");
    fields.number("width", section.width);
    fields.number("height", section.height);
    fields.flag("remember_size", section.remember_size);
    return fields.finish(section);
}

std::expected<BehaviorSection, std::string> read_behavior_section(const toml::node& value) {
    BehaviorSection section;
    FieldReader fields(value, "behavior");
    fields.flag("close_to_tray", section.close_to_tray);
    fields.flag("single_instance", section.single_instance);
    fields.flag("start_hidden", section.start_hidden);
    return fields.finish(section);
}

std::expected<ChromeSection, std::string> read_chrome_section(const toml::node& value) {
    ChromeSection section;
    FieldReader fields(value, "chrome");
    fields.text("theme", section.theme);
    fields.flag("show_tab_search", section.show_tab_search);
    return fields.finish(std::move(section));
}

}  // namespace kiv
