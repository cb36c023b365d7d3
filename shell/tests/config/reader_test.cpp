/*
 * Checks the config reader without touching the filesystem. DEFAULT_CONFIG_TEXT must match the
 * expected bytes exactly, with CRLF line endings, and default_config must equal a
 * value-initialised AppConfig. read_config_text is run over readable texts, each paired with the
 * change it should make to the defaults. is_valid_utf8 must accept strict UTF-8 only.
 */
#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "config/config_reader.hpp"
#include "config/utf8.hpp"
#include "kiv/build_settings.hpp"

namespace kiv {
namespace {

TEST(DefaultConfigText, IsTheEighteenLinesOfTheDefaultRecord) {
    // The expected home URL is built from build::WEB_DOMAIN, so the test follows the build setting
    // instead of a fixed host.
    const std::string home = std::string("https://www.") + build::WEB_DOMAIN + "/app/dashboard";
    EXPECT_EQ(build::DEFAULT_HOME_URL, home);
    const std::string expected =
        "[app]\r\n"
        "name = \"KIV - ERP\"\r\n"
        "home_url = \"" +
        home +
        "\"\r\n"
        "\r\n"
        "[window]\r\n"
        "width = 1280\r\n"
        "height = 800\r\n"
        "remember_size = true\r\n"
        "\r\n"
        "[behavior]\r\n"
        "close_to_tray = true\r\n"
        "single_instance = true\r\n"
        "start_hidden = false\r\n"
        "\r\n"
        "[chrome]\r\n"
        "# Tema inicial do shell antes do CRM carregar (light | dark)\r\n"
        "theme = \"light\"\r\n"
        "show_tab_search = false\r\n";
    EXPECT_EQ(DEFAULT_CONFIG_TEXT, expected);
    // This length check follows WEB_DOMAIN too, so a changed domain changes only the added terms.
    EXPECT_EQ(DEFAULT_CONFIG_TEXT.size(),
              324 + std::string_view("www.").size() + std::string_view(build::WEB_DOMAIN).size());
}

TEST(DefaultConfig, HoldsTheDefaultsWhetherReadFromTheTextOrSetDirectly) {
    const AppConfig config = default_config();
    // Reading the default text and value-initialising the record must agree, so a default changed
    // in one place but not the other fails here.
    EXPECT_EQ(config, AppConfig{});
    EXPECT_EQ(config.app.name, "KIV - ERP");
    EXPECT_EQ(config.app.home_url, build::DEFAULT_HOME_URL);
    EXPECT_EQ(config.window.width, 1280.0);
    EXPECT_EQ(config.window.height, 800.0);
    EXPECT_TRUE(config.window.remember_size);
    EXPECT_TRUE(config.behavior.close_to_tray);
    EXPECT_TRUE(config.behavior.single_instance);
    EXPECT_FALSE(config.behavior.start_hidden);
    EXPECT_EQ(config.chrome.theme, "light");
    EXPECT_FALSE(config.chrome.show_tab_search);
}

struct ReadCase {
    const char* what;
    std::string text;
    std::function<void(AppConfig&)> change;  // applied to the defaults to give the expected record
};

class ReadableText : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadableText, GivesTheRecord) {
    AppConfig expected;
    // An empty change means the text must give exactly the defaults.
    if (GetParam().change) {
        GetParam().change(expected);
    }
    const auto config = read_config_text(GetParam().text);
    // On failure the reader's error message is printed.
    ASSERT_TRUE(config.has_value()) << config.error();
    EXPECT_EQ(*config, expected);
}

// Used by the case that stores -inf in height, since a float holds it as written.
const double INF = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Reader, ReadableText,
    ::testing::Values(
        ReadCase{"empty", "", {}},
        ReadCase{"comments only", "# nothing here\n\n  # still nothing\n", {}},
        ReadCase{"the default text", std::string(DEFAULT_CONFIG_TEXT), {}},
        ReadCase{"byte-order mark", "\xEF\xBB\xBF[window]\nwidth = 1000\n",
                 [](AppConfig& c) { c.window.width = 1000.0; }},
        ReadCase{"integer width", "[window]\nwidth = 1024\n",
                 [](AppConfig& c) { c.window.width = 1024.0; }},
        ReadCase{"keys differing in case or spelling",
                 "[window]\nWidth = 1500\nwidht = 3\n[App]\nname = \"x\"\n",
                 {}},
        ReadCase{"key above the first table",
                 "name = \"Top level\"\n[app]\nhome_url = \"https://h/\"\n",
                 [](AppConfig& c) { c.app.home_url = "https://h/"; }},
        ReadCase{"unknown keys and tables, nested tables",
                 "other = 5\n[unknown]\nx = \"y\"\n[window]\nsize = { a = 1 }\nheight = 700\n"
                 "[window.extra]\nz = true\n",
                 [](AppConfig& c) { c.window.height = 700.0; }},
        ReadCase{"inline array of two numbers", "window = [1000, 700.5]\n",
                 [](AppConfig& c) {
                     // Array elements fill the section's fields by position: width, then height.
                     c.window.width = 1000.0;
                     c.window.height = 700.5;
                 }},
        ReadCase{"empty inline array", "window = []\n", {}},
        ReadCase{"inline array longer than the fields",
                 "window = [1, 2, false, \"extra\", { a = 1 }]\napp = [\"Nome\"]\n",
                 [](AppConfig& c) {
                     // The third element fills remember_size. Elements past the last field are
                     // ignored, even ones of another type.
                     c.window = {1.0, 2.0, false};
                     c.app.name = "Nome";
                 }},
        ReadCase{"offset date-time as a section", "window = 1979-05-27T07:32:00Z\n", {}},
        ReadCase{"local date-time as a section", "app = 1979-05-27T07:32:00\n", {}},
        ReadCase{"local date as a section", "behavior = 1979-05-27\n", {}},
        ReadCase{"local time as a section", "chrome = 07:32:00\n", {}},
        ReadCase{"inline table, theme kept as written", "chrome = { theme = \"Dark\" }\n",
                 [](AppConfig& c) { c.chrome.theme = "Dark"; }},
        ReadCase{"letter opening the line after a line-ending backslash",
                 "[app]\nname = \"\"\"a\\\n  \u00A7x\"\"\"\n",
                 [](AppConfig& c) { c.app.name = "a\u00A7x"; }},
        ReadCase{"dotted key", "window.width = 1100\n",
                 [](AppConfig& c) { c.window.width = 1100.0; }},
        ReadCase{"values are not validated",
                 "[app]\nname = \"\"\nhome_url = \"no url\"\n[window]\nwidth = 0\nheight = -inf\n",
                 [](AppConfig& c) {
                     c.app.name = "";
                     c.app.home_url = "no url";
                     c.window.width = 0.0;
                     // Negative infinity reads as a valid double and is kept without any range
                     // check.
                     c.window.height = -INF;
                 }},
        ReadCase{"every key",
                 "[behavior]\nclose_to_tray = false\nsingle_instance = false\n"
                 "start_hidden = true\n[chrome]\ntheme = \"dark\"\n"
                 "show_tab_search = true\n[app]\nname = \"Ação\"\n",
                 [](AppConfig& c) {
                     // By position: close_to_tray, single_instance, start_hidden.
                     c.behavior = {false, false, true};
                     // By position: theme, then show_tab_search.
                     c.chrome = {"dark", true};
                     c.app.name = "Ação";
                 }}),
    [](const auto& info) {
        // Turns each description into a valid test name by replacing anything not a letter or
        // digit with an underscore.
        std::string name;
        for (const char c : std::string(info.param.what)) {
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

TEST(Utf8, RejectsWhatIsNotStrictUtf8) {
    EXPECT_TRUE(is_valid_utf8("plain ação \xF0\x9F\x98\x80 \xEF\xBF\xBF"));
    // Each listed sequence must be rejected on its own. PrintToString shows the failing bytes
    // escaped in the message.
    for (const std::string_view bad : {"Jos\xE9", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80",
                                       "\xF4\x90\x80\x80", "\xF8", "\xE2\x82", "\x80"}) {
        EXPECT_FALSE(is_valid_utf8(bad)) << ::testing::PrintToString(bad);
    }
}

}  // namespace
}  // namespace kiv
