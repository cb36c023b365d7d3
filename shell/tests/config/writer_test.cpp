/*
 * Tests the config writer: the full file text for a config with a changed window size, float text
 * that keeps every double exactly and never uses an exponent, string escaping that survives a trip
 * through the reader, and refusal of bytes that are not UTF-8. Round trips pair write_app_config
 * or write_config_text with read_config_text and compare whole records, so any field lost on
 * either side shows as a mismatch.
 */
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "config/config_fields.hpp"
#include "config/config_reader.hpp"
#include "config/config_writer.hpp"
#include "config_test_support.hpp"

namespace kiv {
namespace {

// The width is fractional and the height integral; the expected text has "864.0", so an integral
// double still gets a ".0" and stays a TOML float rather than becoming an integer.
TEST(WriteAppConfig, WritesFourTablesWithLfAndPlainFloats) {
    AppConfig config;
    config.window.width = 1536.8;
    config.window.height = 864;
    const auto text = write_app_config(config);
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, testing::written_default_with_size("1536.8", "864.0"));
}

TEST(FormatTomlFloat, GivesTheShortestPlainDecimal) {
    const double inf = std::numeric_limits<double>::infinity();
    // Each pair is a value and its exact expected text. -0.0 keeps its sign, 1e22 and 1e-7 are
    // spelled out in full digits instead of exponent form, and infinities and NaN use the bare
    // inf, -inf and nan.
    const std::pair<double, std::string_view> cases[] = {
        {1280.0, "1280.0"},
        {864.0, "864.0"},
        {1536.8, "1536.8"},
        {0.1, "0.1"},
        {0.30000000000000004, "0.30000000000000004"},
        {-0.0, "-0.0"},
        {-2.5, "-2.5"},
        {123456789.125, "123456789.125"},
        {1e22, "10000000000000000000000.0"},
        {1e-7, "0.0000001"},
        {inf, "inf"},
        {-inf, "-inf"},
        {std::nan(""), "nan"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(format_toml_float(value), text);
    }
}

TEST(FormatTomlFloat, NeverUsesAnExponentAndReadsBackExactly) {
    // A fixed seed makes the same random values come up on every run, so a failing value can be
    // reproduced.
    std::mt19937_64 random(20261216);
    std::vector<double> values = {std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::denorm_min()};
    // Powers of ten from 1e-320, which is in the subnormal range, up to 1e308 in steps of 7, each
    // scaled by 1.2345, give long runs of leading or trailing zeros in plain decimal form.
    for (int exponent = -320; exponent <= 308; exponent += 7) {
        values.push_back(std::pow(10.0, exponent) * 1.2345);
    }
    for (int i = 0; i < 2000; ++i) {
        // Random 64-bit patterns are reinterpreted as doubles. Infinities and NaNs are dropped
        // because they have no decimal digits to read back.
        const std::uint64_t bits = random();
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value)) {
            values.push_back(value);
        }
    }
    for (const double value : values) {
        const std::string text = format_toml_float(value);
        ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        ASSERT_NE(text.find('.'), std::string::npos) << text;
        double back = 0;
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), back);
        // from_chars must consume the whole text, so nothing trails the number.
        ASSERT_EQ(parsed.ptr, text.data() + text.size()) << text;
        // Bytes are compared instead of using ==, so -0.0 must come back as -0.0 and not as +0.0.
        ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
    }
}

TEST(WriteAppConfig, TextsWithSpecialCharactersReadBackUnchanged) {
    // The texts cover quotes, backslashes, CR and LF line breaks, tabs, control characters,
    // multibyte UTF-8 up to a four-byte sequence, and the empty string. All of them must escape
    // and read back unchanged.
    for (const std::string_view text :
         {"plain", "say \"hi\"", "C:\\Users\\kiv", "two\nlines\r\n", "tab\there", "\x01\x1F\x7F",
          "ação 日本 \xF0\x9F\x98\x80", ""}) {
        AppConfig config;
        config.app.name = text;
        config.chrome.theme = text;
        const auto written = write_app_config(config);
        ASSERT_TRUE(written.has_value()) << written.error();
        const auto back = read_config_text(*written);
        ASSERT_TRUE(back.has_value()) << back.error() << "\n" << *written;
        EXPECT_EQ(*back, config);
    }
    // A string with nothing to escape is only wrapped in double quotes.
    EXPECT_EQ(format_toml_string("KIV - ERP"), "\"KIV - ERP\"");
}

// A field that the writer or the reader left out, or that names the wrong member, keeps its
// default on the way back; so every value here differs from its default.
TEST(WriteConfigText, ARecordAwayFromEveryDefaultReadsBackInBothForms) {
    AppConfig config;
    config.app = {"Outro nome", "https://example.test/inicio"};
    config.window = {1536.8, 864.0, false};
    config.behavior = {false, false, true};
    config.chrome = {"dark", true};
    const AppConfig defaults;
    // for_each_config_section and for_each_field walk member pointers, so the check reaches every
    // listed field without naming any of them here.
    for_each_config_section([&](const auto& section) {
        section.for_each_field([&](const auto& field) {
            EXPECT_NE((config.*section.member).*field.member,
                      (defaults.*section.member).*field.member)
                << field.key << " is at its default, so a lost value would not show";
        });
    });
    // Both forms the writer takes must read back to the same record.
    for (const TomlForm& form : {SAVED_FORM, DEFAULT_TEXT_FORM}) {
        const auto written = write_config_text(config, form);
        ASSERT_TRUE(written.has_value()) << written.error();
        const auto back = read_config_text(*written);
        ASSERT_TRUE(back.has_value()) << back.error() << "\n" << *written;
        EXPECT_EQ(*back, config) << *written;
    }
}

TEST(WriteAppConfig, RefusesTextThatIsNotUtf8) {
    AppConfig config;
    // \xE9 is a lead byte with no continuation byte after it, so the text is not valid UTF-8 and
    // the writer returns an error instead of text.
    config.app.home_url = "https://h/\xE9";
    EXPECT_FALSE(write_app_config(config).has_value());
}

}  // namespace
}  // namespace kiv
