// Start-up on the sim: what set-up creates, in which state, and how its failures stop the
// program with status 101.
#include <gtest/gtest.h>

#include "host/sim.hpp"
#include "main_window/layout.hpp"
#include "program/setup.hpp"
#include "shell_test_support.hpp"
#include "tray/tray.hpp"

namespace kiv {
namespace {

using host::sim::Request;
using testing::ConfigText;
using testing::ShellApp;

// The "threadsafe" style runs the child as a fresh run of the test binary instead of forking a
// process that has threads; the child then takes its parent's configuration folder through the
// inherited variable.
class ShellSetupDeath : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Arming the sim before start makes window creation fail. Set-up failure exits with status 101 and
// prints "Failed to setup app: " followed by the host's error.
TEST_F(ShellSetupDeath, MainWindowThatCannotBeCreatedStopsWithTheHostsError) {
    EXPECT_EXIT(ShellApp({}, host::sim::make_test_context(),
                         [](host::sim::Sim& sim) { sim.fail(Request::CreateWindow); }),
                ::testing::ExitedWithCode(101), "Failed to setup app: sim: .*failed");
}

// The set-up step only watches a main window that it never created, so the watcher's own error
// text becomes the failure.
TEST_F(ShellSetupDeath, MissingMainWindowForTheLayoutStopsWithItsText) {
    // The shell's own set-up always has its window; an application whose window never came
    // into being shows the road of the text.
    auto missing_window = [] {
        host::ApplicationBuilder builder = host::create_application_builder();
        host::set_setup_step(builder, [](const host::AppHandle& app) {
            TabManager manager(app, testing::test_config());
            return to_host_status(watch_main_window(manager));
        });
        // The exit happens inside the child, during the wait for set-up.
        host::sim::TestApp app(std::move(builder), host::sim::make_test_context());
        app.wait_until_ready();
    };
    EXPECT_EXIT(missing_window(), ::testing::ExitedWithCode(101),
                "Failed to setup app: janela principal não encontrada");
}

// Each of the four tray requests is failed in turn, one death test per request, and each one stops
// set-up.
TEST_F(ShellSetupDeath, TrayThatCannotBeBuiltStopsWithItsError) {
    for (Request failing :
         {Request::MenuItem, Request::MenuSeparator, Request::Menu, Request::TrayIcon}) {
        EXPECT_EXIT(ShellApp({}, host::sim::make_test_context(),
                             [failing](host::sim::Sim& sim) { sim.fail(failing); }),
                    ::testing::ExitedWithCode(101), "Failed to setup app: sim: .*failed");
    }
}

// Without a default window icon, start-up stops with its own message, matched as a pattern.
TEST_F(ShellSetupDeath, MissingDefaultIconStopsAtOnce) {
    host::AppContext context = host::sim::make_test_context();
    context.default_window_icon.reset();
    EXPECT_EXIT(ShellApp({}, std::move(context)), ::testing::ExitedWithCode(101),
                "ícone padrão não encontrado");
}

// Name, size and theme from the file reach the window's title and logical size and the shared
// state; the window is frameless and loads the index page, and quitting starts false.
TEST(ShellSetup, CreatesTheFramelessMainWindowFromTheConfiguration) {
    ShellApp shell(ConfigText{.name = "Meu ERP", .width = 1024, .height = 700, .theme = "dark"});
    auto window = shell.sim().window(MAIN_LABEL);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title, "Meu ERP");
    EXPECT_DOUBLE_EQ(window->logical_size.width, 1024);
    EXPECT_DOUBLE_EQ(window->logical_size.height, 700);
    EXPECT_TRUE(window->visible);
    EXPECT_FALSE(window->decorations);
    EXPECT_TRUE(window->page_url.ends_with("index.html")) << window->page_url;

    auto state = shell.state();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->config.app.name, "Meu ERP");
    EXPECT_EQ(state->current_theme, "dark");
    EXPECT_FALSE(state->quitting.load());
}

TEST(ShellSetup, StartHiddenCreatesTheWindowHidden) {
    ShellApp shell(ConfigText{.start_hidden = true});
    auto window = shell.sim().window(MAIN_LABEL);
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->visible);
}

// Case variants, an empty value and unknown names all become "light"; only the exact "dark" of the
// test above is kept.
TEST(ShellSetup, ConfiguredThemeIsNormalised) {
    for (const char* configured : {"Dark", "DARK", "", "black"}) {
        ShellApp shell(ConfigText{.theme = configured});
        EXPECT_EQ(shell.state()->current_theme, "light") << configured;
    }
}

// The first tab opens at the configured home with the placeholder title "Nova aba". The chrome
// view's width 1280 is ConfigText's default width, and the tray's tooltip is the application's
// name.
TEST(ShellSetup, OpensTheFirstTabAtHomeAndBuildsTheTray) {
    ShellApp shell(ConfigText{.name = "Meu ERP", .home_url = "https://erp.example/app/dashboard"});
    TabInfo first = shell.wait_for_first_tab();
    EXPECT_EQ(first.url, "https://erp.example/app/dashboard");
    EXPECT_EQ(first.title, "Nova aba");
    EXPECT_TRUE(testing::eventually(
        [&] { return !testing::events_named(shell.sim(), "tab:created").empty(); }));
    // The first tab's layout gives the chrome page its strip.
    EXPECT_TRUE(testing::eventually([&] {
        auto chrome = shell.sim().webview(MAIN_LABEL);
        return chrome && chrome->size.height == CHROME_BAR_HEIGHT && chrome->size.width == 1280;
    }));

    auto trays = shell.sim().trays();
    ASSERT_EQ(trays.size(), 1u);
    EXPECT_EQ(trays[0].tooltip, "Meu ERP");
    ASSERT_TRUE(trays[0].icon);
    EXPECT_EQ(trays[0].icon->width, 2u);
}

// An unparsable home address is logged, and the shell runs on with its window but no active tab.
TEST(ShellSetup, UnparsableHomeUrlReportsTheFirstTabAndRunsOn) {
    ShellApp shell(ConfigText{.home_url = "not a url"});
    EXPECT_TRUE(testing::eventually([&] {
        return testing::has_stderr_line_starting(shell.sim(), "create_initial_tab: URL inválida: ");
    }));
    EXPECT_FALSE(shell.state()->tab_manager->get_active_tab());
    EXPECT_TRUE(shell.sim().window(MAIN_LABEL));
}

}  // namespace
}  // namespace kiv
