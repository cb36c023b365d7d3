// Writes an AppConfig as the text of config.toml, table by table and key by key as
// config_fields.hpp describes them. The format is ours, not a TOML library's, since its exact
// text is fixed.
#pragma once

#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "config/app_config.hpp"

namespace kiv {

// How the lines of a document are spelled.
struct TomlForm {
    std::string_view line_end;
    // Whole numbers in digits alone ("1280"); otherwise every float keeps its point ("1280.0").
    bool whole_numbers_as_integers = false;
    bool comments = false;
};

// What a save writes: LF line ends, floats in plain decimal form, no comments.
inline constexpr TomlForm SAVED_FORM{
    .line_end = "\n", .whole_numbers_as_integers = false, .comments = false};
// The default text that a first start writes: CR LF line ends, integer sizes, the comment.
inline constexpr TomlForm DEFAULT_TEXT_FORM{
    .line_end = "\r\n", .whole_numbers_as_integers = true, .comments = true};

// Collects the lines of a TOML document. A table header after the first is preceded by one
// empty line; every line ends as the form says.
class TomlWriter {
  public:
    explicit TomlWriter(TomlForm form = SAVED_FORM) : form_(form) {}

    void table(std::string_view name);
    // Left out in a form without comments.
    void comment(std::string_view text);
    Expected<void> text(std::string_view key, std::string_view value);
    void number(std::string_view key, double value);
    void flag(std::string_view key, bool value);

    const std::string& output() const { return out_; }

  private:
    void key(std::string_view name);
    void end_line();

    TomlForm form_;
    std::string out_;
};

// The shortest plain decimal that reads back to the same double, never with an exponent;
// a whole value gets ".0" (1280 gives "1280.0"). Infinities and NaN use TOML's words.
std::string format_toml_float(double value);

// A TOML basic string that reads back to `value`, or an error when it is not valid UTF-8.
Expected<std::string> format_toml_string(std::string_view value);

// Every section and every key, also those at their defaults; an error when a text is not
// valid UTF-8.
Expected<std::string> write_config_text(const AppConfig& config, const TomlForm& form);

// The text of a save.
Expected<std::string> write_app_config(const AppConfig& config);

}  // namespace kiv
