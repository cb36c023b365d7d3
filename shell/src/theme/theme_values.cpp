/*
 * Text rules for themes: folding any value to light or dark, and reading the text a probe
 * returned.
 */
#include "theme/theme_values.hpp"

#include "base/unicode_space.hpp"
#include "host/data.hpp"

namespace kiv {

std::string normalize_theme(std::string_view text) {
    return text == DARK_THEME ? DARK_THEME : LIGHT_THEME;
}

std::optional<std::string> parse_theme_result(std::string_view text) {
    if (auto decoded = host::parse_json_string(text))
        return normalize_theme(*decoded);

    // This is the fallback for text that is not a JSON string. Example: `"dark` is trimmed and
    // loses its leading quote, which gives dark, while `Dark` is rejected.
    std::string_view plain = trim_unicode_space(text);
    while (!plain.empty() && plain.front() == '"')
        plain.remove_prefix(1);
    while (!plain.empty() && plain.back() == '"')
        plain.remove_suffix(1);
    if (plain == LIGHT_THEME || plain == DARK_THEME)
        return std::string(plain);
    return std::nullopt;
}

}  // namespace kiv
