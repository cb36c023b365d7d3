// The run-event veto that keeps the program in the tray, and the hand-over of a second launch.
#include <gtest/gtest.h>

#include "host/sim.hpp"
#include "main_window/layout.hpp"
#include "shell_test_support.hpp"

namespace kiv {
namespace {

using testing::ConfigText;
using testing::ShellApp;

// Builds the page call to the process facility's exit; e.g. code 3 gives args {"code":3}.
host::sim::PageCallSpec page_exit(int code) {
    return {.key = "plugin:process|exit", .args_json = "{\"code\":" + std::to_string(code) + "}"};
}

// With close_to_tray the exit request is recorded but vetoed, and the program keeps running.
TEST(ShellRunEvents, ExitRequestIsRefusedWhileClosingToTray) {
    ShellApp shell(ConfigText{.close_to_tray = true});
    ASSERT_TRUE(shell.sim().call_and_wait(page_exit(3)));
    // Exit requests are recorded asynchronously, so this polls until one shows.
    ASSERT_TRUE(testing::eventually([&] { return !shell.sim().exit_requests().empty(); }));
    auto requests = shell.sim().exit_requests();
    EXPECT_TRUE(requests.back().vetoed);
    // The loop still runs.
    EXPECT_TRUE(shell.sim().run_on_loop([] {}));
    EXPECT_TRUE(shell.sim().window(MAIN_LABEL));
}

// Without close_to_tray the request is not vetoed, and the application ends with the page's code.
TEST(ShellRunEvents, ExitRequestPassesWithoutCloseToTray) {
    ShellApp shell(ConfigText{.close_to_tray = false});
    shell.sim().call(page_exit(3));
    EXPECT_EQ(shell.test_app().wait_for_end(), 3);
    ASSERT_FALSE(shell.sim().exit_requests().empty());
    EXPECT_FALSE(shell.sim().exit_requests().back().vetoed);
}

// A restart is not vetoed even with close_to_tray, and ends with the host's restart code.
TEST(ShellRunEvents, RestartPassesWhileClosingToTray) {
    ShellApp shell(ConfigText{.close_to_tray = true});
    shell.sim().call({.key = "plugin:process|restart"});
    EXPECT_EQ(shell.test_app().wait_for_end(), host::RESTART_EXIT_CODE);
}

// Only the state's absence differs from the first test: close_to_tray is asked for, yet the exit
// passes with code 4.
TEST(ShellRunEvents, ExitRequestBeforeTheStateIsStoredPasses) {
    AppConfig config = testing::test_config();
    config.behavior.close_to_tray = true;
    testing::MiniShell shell({.config = config, .store_state = false});
    shell.sim().call(page_exit(4));
    EXPECT_EQ(shell.test_app().wait_for_end(), 4);
}

// The single-instance identifier is registered even when the configuration turns it off.
TEST(ShellRunEvents, SingleInstanceIsOnWhateverTheConfigurationSays) {
    ShellApp shell(ConfigText{.single_instance = false});
    EXPECT_TRUE(shell.sim().single_instance_identifier());
}

// Starting hidden and then minimized, a second launch must end with Show, Unminimize and SetFocus
// in that order, and its arguments open no tab.
TEST(ShellRunEvents, SecondLaunchShowsRestoresAndFocusesTheWindow) {
    ShellApp shell(ConfigText{.start_hidden = true});
    shell.wait_for_first_tab();
    // The minimize is sent from the loop's thread.
    shell.sim().run_on_loop([&] {
        auto window = host::find_window_by_label(shell.app(), MAIN_LABEL);
        (void)host::send_window_message(*window, host::WindowMessage::Minimize);
    });

    shell.sim().second_launch({"--anything", "https://elsewhere.example/"}, "/tmp");

    auto window = shell.sim().window(MAIN_LABEL);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->visible);
    EXPECT_FALSE(window->minimized);
    EXPECT_TRUE(window->focused);
    ASSERT_GE(window->messages.size(), 3u);
    // Only the last three messages are compared, so earlier messages such as the Minimize above do
    // not matter.
    std::vector<host::WindowMessage> last(window->messages.end() - 3, window->messages.end());
    EXPECT_EQ(last, (std::vector<host::WindowMessage>{host::WindowMessage::Show,
                                                      host::WindowMessage::Unminimize,
                                                      host::WindowMessage::SetFocus}));
    // The arguments open nothing.
    EXPECT_EQ(shell.state()->tab_manager->get_active_tab()->url, "https://app.example/home");
}

}  // namespace
}  // namespace kiv
