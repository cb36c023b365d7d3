// The theme value rules: what the configuration, `set_app_theme` and probe results turn into.
#include <gtest/gtest.h>

#include "host/data.hpp"
#include "theme/theme_apply.hpp"
#include "theme/theme_values.hpp"

namespace kiv {
namespace {

TEST(ShellNormalizeTheme, OnlyExactlyDarkIsDark) {
    struct Case {
        std::string_view text;
        std::string_view theme;
    };
    for (const Case& c : {Case{"dark", "dark"}, Case{"light", "light"}, Case{"Dark", "light"},
                          Case{"DARK", "light"}, Case{" dark", "light"}, Case{"dark ", "light"},
                          Case{"", "light"}, Case{"black", "light"}}) {
        EXPECT_EQ(normalize_theme(c.text), c.theme) << '[' << c.text << ']';
    }
}

TEST(ShellParseThemeResult, EveryFormOfProbeResult) {
    struct Case {
        std::string_view text;
        std::optional<std::string> theme;
    };
    const Case cases[] = {
        // A JSON string always yields a theme.
        {R"("dark")", "dark"},
        {R"("light")", "light"},
        {" \t\r\n\"dark\"\n ", "dark"},
        {R"("Dark")", "light"},
        {R"(" dark")", "light"},
        {R"("")", "light"},
        {R"("black")", "light"},
        {R"("\u0064ark")", "dark"},
        // Other text counts only as exactly light or dark once blanks and quotes are off its ends.
        {"dark", "dark"},
        {" light ", "light"},
        {"\u00a0dark\u3000", "dark"},
        {R"(""dark"")", "dark"},
        {R"("dark)", "dark"},
        {R"(dark")", "dark"},
        {R"(" "dark" ")", std::nullopt},
        {R"("" dark"")", std::nullopt},
        {"Dark", std::nullopt},
        {"null", std::nullopt},
        {"true", std::nullopt},
        {"42", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {R"("")"
         R"("")",
         std::nullopt},
        {R"({"theme":"dark"})", std::nullopt},
        {"\xff"
         "dark",
         std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_theme_result(c.text), c.theme) << '[' << c.text << ']';
    }
}

TEST(ShellThemePayload, IsOneMemberObject) {
    EXPECT_EQ(host::serialize_json(write_theme_payload_json({"dark"})), R"({"theme":"dark"})");
}

}  // namespace
}  // namespace kiv
