// The main window's operations through the commands that carry them, and its events: the
// remembered size and the close that hides to the tray.
#include <gtest/gtest.h>

#include "host/sim.hpp"
#include "main_window/layout.hpp"
#include "main_window/window_events.hpp"
#include "main_window/window_size_saving.hpp"
#include "shell_test_support.hpp"

namespace kiv {
namespace {

using host::WindowMessage;
using host::sim::Request;
using testing::ConfigText;
using testing::MiniShell;
using testing::ShellApp;

// Copies every message the simulator recorded for the main window. Tests slice off the ones sent
// before the command under test.
std::vector<WindowMessage> messages(const host::sim::Sim& sim) {
    return sim.window(MAIN_LABEL)->messages;
}

TEST(ShellMainWindowOperations, EachSendsItsRequestsInOrder) {
    struct Case {
        const char* command;
        std::vector<WindowMessage> sent;
    };
    // The expected messages for each command, in order. Show sends Show, then Unminimize, then
    // SetFocus.
    const Case cases[] = {
        {"show_main_window",
         {WindowMessage::Show, WindowMessage::Unminimize, WindowMessage::SetFocus}},
        {"hide_main_window", {WindowMessage::Hide}},
        {"window_minimize", {WindowMessage::Minimize}},
        {"window_toggle_maximize", {WindowMessage::Maximize}},
    };
    for (const Case& c : cases) {
        MiniShell shell;
        // Messages sent during setup are counted first, so only the command's own messages are
        // compared.
        std::size_t before = messages(shell.sim()).size();
        EXPECT_EQ(testing::shown(shell.call(c.command)), "null") << c.command;
        auto after = messages(shell.sim());
        EXPECT_EQ(std::vector<WindowMessage>(after.begin() + static_cast<std::ptrdiff_t>(before),
                                             after.end()),
                  c.sent)
            << c.command;
    }
}

TEST(ShellMainWindowOperations, ShowStopsAtTheFirstFailingRequest) {
    MiniShell shell;
    // Unminimize is the second of show's three requests. Failing it must leave only Show sent, no
    // focus, and an error whose message mentions "failed".
    shell.sim().fail(Request::WindowUnminimize);
    std::size_t before = messages(shell.sim()).size();
    auto reply = shell.call("show_main_window");
    ASSERT_FALSE(reply);
    EXPECT_NE(reply.error().message.find("failed"), std::string::npos) << reply.error().message;
    auto after = messages(shell.sim());
    EXPECT_EQ(std::vector<WindowMessage>(after.begin() + static_cast<std::ptrdiff_t>(before),
                                         after.end()),
              std::vector<WindowMessage>{WindowMessage::Show});
    EXPECT_FALSE(shell.sim().window(MAIN_LABEL)->focused);
}

TEST(ShellMainWindowOperations, ToggleMaximizeFollowsTheStateAndTreatsAFailedQueryAsNotMaximized) {
    MiniShell shell;
    // Toggle first asks whether the window is maximized. On a fresh window the first call
    // maximizes it and the second restores it.
    EXPECT_EQ(testing::shown(shell.call("window_toggle_maximize")), "null");
    EXPECT_TRUE(shell.sim().window(MAIN_LABEL)->maximized);
    EXPECT_EQ(testing::shown(shell.call("window_toggle_maximize")), "null");
    EXPECT_FALSE(shell.sim().window(MAIN_LABEL)->maximized);

    // This maximizes the window again, then makes the query fail. The failed query counts as not
    // maximized, so Maximize is sent once more and the reply is still null.
    EXPECT_EQ(testing::shown(shell.call("window_toggle_maximize")), "null");
    shell.sim().fail(Request::IsMaximized);
    EXPECT_EQ(testing::shown(shell.call("window_toggle_maximize")), "null");
    EXPECT_EQ(messages(shell.sim()).back(), WindowMessage::Maximize);

    // Only the request after the query reports its failure.
    shell.sim().fail(Request::WindowMaximize);
    EXPECT_FALSE(shell.call("window_toggle_maximize"));
}

TEST(ShellMainWindowOperations, WithoutTheMainWindowEachFailsAndSendsNothing) {
    // With create_window false there is no main window, and every command replies with the same
    // Portuguese error.
    MiniShell shell({.create_window = false});
    for (const char* command :
         {"show_main_window", "hide_main_window", "window_minimize", "window_toggle_maximize"}) {
        EXPECT_EQ(testing::shown(shell.call(command)), "error: janela principal não encontrada")
            << command;
    }
}

class ShellRememberedSize : public ::testing::Test {
  protected:
    // The file the resize handling rewrites, once the saver has written the newest size.
    std::optional<std::string> file() const {
        // Flushing first makes the saver write any size still waiting, so the read sees the newest
        // one.
        flush_window_size();
        return testing::read_config_file();
    }
};

TEST_F(ShellRememberedSize, PhysicalSizeIsSavedInLogicalPixels) {
    // With remember_size on, 1920 by 1200 at scale 1.5 is saved as 1280 by 800 logical, written
    // with ".0".
    ShellApp shell(ConfigText{.remember_size = true});
    shell.sim().set_scale_factor(MAIN_LABEL, 1.5);
    shell.sim().resize_window(MAIN_LABEL, {1920, 1200});
    auto text = file();
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("width = 1280.0\n"), std::string::npos) << *text;
    EXPECT_NE(text->find("height = 800.0\n"), std::string::npos) << *text;
}

TEST_F(ShellRememberedSize, SizesOfAMinimizedWindowAreNotSaved) {
    ShellApp shell(ConfigText{.width = 1000, .height = 700, .remember_size = true});
    const std::string before = *file();
    // None of these sizes with a zero side may change the file.
    shell.sim().resize_window(MAIN_LABEL, {0, 0});
    shell.sim().resize_window(MAIN_LABEL, {0, 900});
    shell.sim().resize_window(MAIN_LABEL, {900, 0});
    EXPECT_EQ(file(), before);

    // A size reported while the window is minimized is its restored size at best: not saved either.
    shell.sim().run_on_loop([&] {
        (void)host::send_window_message(*host::find_window_by_label(shell.app(), MAIN_LABEL),
                                        WindowMessage::Minimize);
    });
    shell.sim().resize_window(MAIN_LABEL, {1200, 900});
    EXPECT_EQ(file(), before);

    shell.sim().run_on_loop([&] {
        (void)host::send_window_message(*host::find_window_by_label(shell.app(), MAIN_LABEL),
                                        WindowMessage::Unminimize);
    });
    // After Unminimize, the same 1200 by 900 is saved.
    shell.sim().resize_window(MAIN_LABEL, {1200, 900});
    EXPECT_NE(file()->find("width = 1200.0\n"), std::string::npos) << *file();
}

TEST_F(ShellRememberedSize, NothingIsSavedWhileRememberSizeIsOff) {
    ShellApp shell(ConfigText{.remember_size = false});
    const std::string before = *file();
    // With remember_size off, a resize leaves the file as it was at start.
    shell.sim().resize_window(MAIN_LABEL, {1500, 900});
    EXPECT_EQ(file(), before);
}

TEST(ShellRememberedSizeRule, OnlyPositiveSizesOfAWindowThatIsNotMinimized) {
    // Both sides must be positive and the window must not be minimized. {10, 0} fails on its zero
    // height, and {1280, 800} fails only because the window is minimized.
    EXPECT_TRUE(is_rememberable_size({1, 1}, false));
    EXPECT_FALSE(is_rememberable_size({0, 0}, false));
    EXPECT_FALSE(is_rememberable_size({10, 0}, false));
    EXPECT_FALSE(is_rememberable_size({1280, 800}, true));
}

TEST(ShellCloseRequest, HidesTheWindowWhileClosingToTray) {
    ShellApp shell(ConfigText{.close_to_tray = true});
    // request_close returns false when the close is refused. The window is hidden but not
    // destroyed.
    EXPECT_FALSE(shell.sim().request_close(MAIN_LABEL));
    auto window = shell.sim().window(MAIN_LABEL);
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->visible);
    EXPECT_FALSE(window->destroyed);
    EXPECT_EQ(window->messages.back(), WindowMessage::Hide);
    // The loop still runs.
    EXPECT_TRUE(shell.sim().run_on_loop([] {}));
}

TEST(ShellCloseRequest, ClosesTheWindowAndEndsTheProgramOtherwise) {
    ShellApp shell(ConfigText{.close_to_tray = false});
    // true means the close went ahead, and the app's run then ends.
    EXPECT_TRUE(shell.sim().request_close(MAIN_LABEL));
    EXPECT_TRUE(shell.test_app().wait_for_end());
}

TEST(ShellCloseRequest, WindowsWithAnotherLabelAreLeftAlone) {
    // The config is built inline with close_to_tray on, so the other window is checked under the
    // setting that hides the main window instead of closing it.
    MiniShell shell({.config = [] {
        AppConfig config = testing::test_config();
        config.behavior.close_to_tray = true;
        return config;
    }()});
    shell.sim().run_on_loop([&] {
        (void)host::create_webview_window(
            shell.app(), {.label = "other", .page = "index.html", .title = "other"});
    });
    // A window with a label other than the main one closes normally even with close_to_tray on.
    EXPECT_TRUE(shell.sim().request_close("other"));
}

}  // namespace
}  // namespace kiv
