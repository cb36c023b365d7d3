// Theme values ("light" or "dark") and the reading of what a page's theme probe returned.
// Pure text rules, shared by set-up, the `set_app_theme` command and the probes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv {

inline constexpr char LIGHT_THEME[] = "light";
inline constexpr char DARK_THEME[] = "dark";

// "dark" only for exactly "dark" (case-sensitive, untrimmed); "light" for everything else.
std::string normalize_theme(std::string_view text);

// A JSON string always yields a theme; any other text counts only when, with white space and
// then double quotes taken off its ends, it reads exactly "light" or "dark".
std::optional<std::string> parse_theme_result(std::string_view text);

}  // namespace kiv
