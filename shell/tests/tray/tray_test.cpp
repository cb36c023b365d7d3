// The tray icon's menu and its handlers.
#include <variant>

#include <gtest/gtest.h>

#include "host/sim.hpp"
#include "main_window/layout.hpp"
#include "shell_test_support.hpp"

namespace kiv {
namespace {

using host::TrayIconEvent;
using testing::ConfigText;
using testing::ShellApp;

// Runs on the loop and sends Hide to the main window, ignoring the result; the window looked up by
// MAIN_LABEL must exist, since the lookup is dereferenced.
void hide_window(ShellApp& shell) {
    shell.sim().run_on_loop([&] {
        (void)host::send_window_message(*host::find_window_by_label(shell.app(), MAIN_LABEL),
                                        host::WindowMessage::Hide);
    });
}

// The tray menu must have exactly four entries: two items, a separator, then the quit item, each
// enabled and without an accelerator.
TEST(ShellTray, MenuHasItsItemsInOrder) {
    ShellApp shell;
    auto trays = shell.sim().trays();
    ASSERT_EQ(trays.size(), 1u);
    ASSERT_TRUE(trays[0].menu);
    const auto& entries = trays[0].menu->entries;
    ASSERT_EQ(entries.size(), 4u);
    struct Item {
        const char* id;
        const char* text;
    };
    // Covers only the first two entries; index 2 is the separator and index 3, quit, is checked on
    // its own below.
    const Item items[] = {{"tray-open", "Abrir"}, {"tray-check-updates", "Verificar atualizações"}};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto* item = std::get_if<host::MenuItem>(&entries[i]);
        ASSERT_TRUE(item) << i;
        EXPECT_EQ(item->id, items[i].id);
        EXPECT_EQ(item->text, items[i].text);
        EXPECT_TRUE(item->enabled);
        EXPECT_FALSE(item->accelerator);
    }
    EXPECT_TRUE(std::holds_alternative<host::MenuSeparator>(entries[2]));
    const auto* quit = std::get_if<host::MenuItem>(&entries[3]);
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->id, "tray-quit");
    EXPECT_EQ(quit->text, "Sair");
    EXPECT_TRUE(quit->enabled);
    EXPECT_FALSE(quit->accelerator);
}

// Picking "tray-open" must leave the hidden window both visible and focused, not merely shown.
TEST(ShellTray, OpenShowsTheHiddenWindow) {
    ShellApp shell;
    hide_window(shell);
    shell.sim().pick_tray_menu("tray-open");
    auto window = shell.sim().window(MAIN_LABEL);
    EXPECT_TRUE(window->visible);
    EXPECT_TRUE(window->focused);
}

TEST(ShellTray, OnlyALeftButtonReleaseShowsTheWindow) {
    struct Case {
        const char* what;
        TrayIconEvent event;
        bool shows;
    };
    using Kind = TrayIconEvent::Kind;
    // Only the first case, a Click of the Left button with state Up, shows the window; a left
    // double click, also Up, does not.
    const Case cases[] = {
        {"left release", {Kind::Click, host::MouseButton::Left, host::MouseButtonState::Up}, true},
        {"left press", {Kind::Click, host::MouseButton::Left, host::MouseButtonState::Down}, false},
        {"right click", {Kind::Click, host::MouseButton::Right, host::MouseButtonState::Up}, false},
        {"middle click",
         {Kind::Click, host::MouseButton::Middle, host::MouseButtonState::Up},
         false},
        {"double click",
         {Kind::DoubleClick, host::MouseButton::Left, host::MouseButtonState::Up},
         false},
        {"pointer enters",
         {Kind::Enter, host::MouseButton::Left, host::MouseButtonState::Up},
         false},
    };
    ShellApp shell;
    // One shell serves every case, so each case first hides the window; otherwise a window shown
    // by an earlier case would pass a later one.
    for (const Case& c : cases) {
        hide_window(shell);
        shell.sim().fire_tray_icon_event(c.event);
        EXPECT_EQ(shell.sim().window(MAIN_LABEL)->visible, c.shows) << c.what;
    }
}

TEST(ShellTray, UnknownItemDoesNothing) {
    ShellApp shell;
    hide_window(shell);
    // Ids are matched exactly: a case change or a trailing space picks nothing, and run_on_loop
    // returning true shows the loop still runs.
    shell.sim().pick_tray_menu("Tray-Quit");
    shell.sim().pick_tray_menu("tray-open ");
    EXPECT_FALSE(shell.sim().window(MAIN_LABEL)->visible);
    EXPECT_TRUE(shell.sim().run_on_loop([] {}));
}

TEST(ShellTrayDeath, QuitEndsWithStatusZeroEvenWhileClosingToTray) {
    // The threadsafe style runs the child as a fresh process; it must exit with status 0 and print
    // "quitting was set" to standard error, even with close_to_tray set.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto quit = [] {
        ShellApp shell(ConfigText{.close_to_tray = true});
        testing::report_quitting_before_exit(shell.state());
        shell.sim().pick_tray_menu("tray-quit");
    };
    EXPECT_EXIT(quit(), ::testing::ExitedWithCode(0), "quitting was set");
}

}  // namespace
}  // namespace kiv
