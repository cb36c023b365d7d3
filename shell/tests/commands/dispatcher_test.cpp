// The command contract through the host's command path, as a page calls it: the reply of
// every command, the order in which arguments are read, and the exact names.
#include <chrono>
#include <future>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "commands/dispatcher.hpp"
#include "host/sim.hpp"
#include "shell_test_support.hpp"

namespace kiv {
namespace {

using testing::MiniShell;

// True only for a failed reply whose error message contains part; a successful reply never counts.
bool is_error_containing(const host::CommandResult& reply, const std::string& part) {
    return !reply && reply.error().message.find(part) != std::string::npos;
}

// Calls each command once on a shell with two open tabs and checks the shape of each reply. The
// calls build on each other's tabs, so their order matters.
TEST(ShellDispatcher, EveryCommandRepliesInItsShape) {
    MiniShell shell;
    TabInfo a = shell.open_tab("https://a.example/");
    TabInfo b = shell.open_tab("https://b.example/");
    auto tab_arg = [](const TabInfo& t) { return nlohmann::json{{"tabId", t.id}}.dump(); };
    // ordered_json keeps the keys in the order of the reply text, so this passes only for exactly
    // these seven keys in exactly this order.
    auto is_tab = [](const std::string& text) {
        auto j = nlohmann::ordered_json::parse(text);
        std::vector<std::string> keys;
        for (const auto& [key, value] : j.items())
            keys.push_back(key);
        return keys == std::vector<std::string>{"id",        "title",        "url",   "loading",
                                                "canGoBack", "canGoForward", "active"};
    };

    // The exact string also fixes the key order and the values that come from the test
    // configuration.
    EXPECT_EQ(testing::shown(shell.call("get_app_config")),
              R"({"name":"KIV Test","home_url":"https://app.example/home","theme":"light",)"
              R"("platform":"windows","close_to_tray":true})");

    auto list = nlohmann::ordered_json::parse(shell.call("list_tabs").value());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(is_tab(list[0].dump()));
    // The tab opened last becomes the active one and is listed second.
    EXPECT_EQ(list[1]["active"], true);

    auto active = nlohmann::ordered_json::parse(shell.call("get_active_tab").value());
    EXPECT_TRUE(is_tab(active.dump()));
    EXPECT_EQ(active["id"], b.id);

    EXPECT_EQ(testing::shown(shell.call("prepare_chrome_interaction")), "null");
    EXPECT_TRUE(is_tab(shell.call("create_tab", R"({"url":"https://c.example/"})").value()));
    EXPECT_TRUE(is_tab(shell.call("activate_tab", tab_arg(a)).value()));
    // After create_tab there are three tabs, a, b and c. Moving a to index 1 gives b, a, c, and
    // the reply is that whole list.
    auto moved = nlohmann::json::parse(
        shell.call("move_tab", nlohmann::json{{"tabId", a.id}, {"newIndex", 1}}.dump()).value());
    EXPECT_TRUE(moved.is_array());
    EXPECT_EQ(moved[1]["id"], a.id);
    for (const char* command :
         {"go_back", "go_forward", "reload_tab", "go_home", "show_main_window", "hide_main_window",
          "window_minimize", "window_toggle_maximize"}) {
        EXPECT_EQ(testing::shown(shell.call(command)), "null") << command;
    }
    EXPECT_EQ(testing::shown(shell.call("window_close")), "null");  // close_to_tray is on: hides
    // The window was hidden rather than closed, and the process goes on.
    EXPECT_FALSE(shell.sim().window("main")->visible);
    EXPECT_EQ(testing::shown(shell.call("set_app_theme", R"({"theme":"dark"})")), "null");
    EXPECT_TRUE(is_tab(shell.call("close_tab", tab_arg(a)).value()));
}

// With no tabs, list_tabs gives the exact text "[]" and get_active_tab gives null, not an error.
TEST(ShellDispatcher, ListOfNoTabsIsTheEmptyArray) {
    MiniShell shell;
    EXPECT_EQ(shell.call("list_tabs"), "[]");
    EXPECT_EQ(testing::shown(shell.call("get_active_tab")), "null");
}

// In each case the first argument that is read and found wrong names the key in the error. For
// example, {"newIndex":"x"} fails on the missing tabId before newIndex is looked at. Negative,
// fractional, 2.0 and string indexes are all refused for newIndex.
TEST(ShellDispatcher, ArgumentsAreReadInOrderAndTheFirstFailureAnswers) {
    MiniShell shell;
    TabInfo only = shell.open_tab("https://a.example/");
    struct Case {
        const char* command;
        std::string args;
        const char* error_part;
    };
    const Case cases[] = {
        {"move_tab", R"({"newIndex":"x"})", "tabId"},
        {"move_tab", R"({"tabId":1,"newIndex":1})", "tabId"},
        {"move_tab", nlohmann::json{{"tabId", only.id}, {"newIndex", -1}}.dump(), "newIndex"},
        {"move_tab", nlohmann::json{{"tabId", only.id}, {"newIndex", 1.5}}.dump(), "newIndex"},
        {"move_tab", R"({"tabId":")" + only.id + R"(","newIndex":2.0})", "newIndex"},
        {"move_tab", nlohmann::json{{"tabId", only.id}, {"newIndex", "2"}}.dump(), "newIndex"},
        {"create_tab", R"({"url":5})", "url"},
        {"create_tab", R"({"url":true})", "url"},
        {"close_tab", "{}", "tabId"},
        {"activate_tab", R"({"tabId":null})", "tabId"},
        {"set_app_theme", R"({"theme":1})", "theme"},
    };
    for (const Case& c : cases) {
        auto reply = shell.call(c.command, c.args);
        // The failure message shows the reply whether it succeeded or failed.
        EXPECT_TRUE(is_error_containing(reply, c.error_part))
            << c.command << ' ' << c.args << ": " << (reply ? *reply : reply.error().message);
    }
    // Nothing of the bodies ran.
    EXPECT_EQ(nlohmann::json::parse(shell.call("list_tabs").value()).size(), 1u);
    // One tab and the theme from the test configuration are still there, so no refused call
    // changed anything before it failed.
    EXPECT_EQ(shell.state()->current_theme, "light");
}

// The host's missing-state error for this command, and no complaint about a page argument.
bool is_missing_state_error(const std::string& reply, const std::string& command) {
    // The reply must be the host's error text and must name this very command.
    if (!reply.starts_with("error: ") || reply.find(command) == std::string::npos)
        return false;
    // The state argument must be the one named as missing.
    if (reply.find("`state`") == std::string::npos)
        return false;
    // A mention of any page argument would mean it was read before the state.
    for (const char* key : {"`url`", "`tabId`", "`newIndex`", "`theme`"}) {
        if (reply.find(key) != std::string::npos)
            return false;
    }
    return true;
}

TEST(ShellDispatcher, MissingStateAnswersBeforeAnyPageArgument) {
    // store_state = false starts the shell without the shared state, so every command that reads
    // it must fail.
    MiniShell shell({.store_state = false});
    for (const char* command :
         {"get_app_config", "list_tabs", "get_active_tab", "prepare_chrome_interaction",
          "create_tab", "close_tab", "activate_tab", "move_tab", "go_back", "go_forward",
          "reload_tab", "go_home", "window_close", "set_app_theme"}) {
        // The page arguments are wrong as well; the state is read first.
        std::string reply =
            testing::shown(shell.call(command, R"({"url":5,"tabId":5,"newIndex":-1,"theme":5})"));
        EXPECT_TRUE(is_missing_state_error(reply, command)) << reply;
    }
    // Commands that read only the application handle need no state.
    EXPECT_EQ(testing::shown(shell.call("window_minimize")), "null");
}

// Every command, classified by what the contract says it reads: only the window commands run
// without the shared state.
TEST(ShellDispatcher, OnlyTheWindowCommandsRunWithoutState) {
    // These four read only the application handle, so they reply null even without the state.
    const std::set<std::string_view> app_only = {"show_main_window", "hide_main_window",
                                                 "window_minimize", "window_toggle_maximize"};
    MiniShell shell({.store_state = false});
    // The loop walks the whole name list, so any command added to it is classified here as well.
    for (std::string_view name : SHELL_COMMAND_NAMES) {
        if (name == "quit_app")
            continue;  // ends the process; the death test below covers it
        std::string command(name);
        std::string reply = testing::shown(shell.call(command));
        if (app_only.contains(name))
            EXPECT_EQ(reply, "null") << command;
        else
            EXPECT_TRUE(is_missing_state_error(reply, command)) << reply;
    }
}

// The synchronous commands answer before the main thread is free again; the tab commands are
// started as tasks, whose work waits for the main thread, so they cannot answer while it is held.
TEST(ShellDispatcher, EachCommandRunsWhereTheContractSays) {
    MiniShell shell;
    TabInfo a = shell.open_tab("https://a.example/");
    TabInfo b = shell.open_tab("https://b.example/");
    auto tab_arg = [](const TabInfo& t) { return nlohmann::json{{"tabId", t.id}}.dump(); };
    // These three are started as tasks: their futures stay pending until the main thread is free.
    const std::set<std::string_view> tasks = {"create_tab", "close_tab", "activate_tab"};
    const std::map<std::string_view, std::string> args = {
        {"create_tab", "{}"},
        {"close_tab", tab_arg(a)},
        {"activate_tab", tab_arg(b)},
        {"move_tab", nlohmann::json{{"tabId", b.id}, {"newIndex", 0}}.dump()},
        {"set_app_theme", R"({"theme":"dark"})"},
    };
    std::vector<std::pair<std::string, std::future<host::CommandResult>>> started;
    // The lambda holds the main thread until it returns, so no task can finish inside it.
    ASSERT_TRUE(shell.sim().run_on_loop([&] {
        // The synchronous ones first, so that none of them waits behind a task held up here.
        for (bool as_task : {false, true}) {
            for (std::string_view name : SHELL_COMMAND_NAMES) {
                // The first pass runs only the synchronous commands and the second only the tasks.
                if (name == "quit_app" || tasks.contains(name) != as_task)
                    continue;
                auto arg = args.find(name);
                auto reply =
                    shell.sim().call({.key = std::string(name),
                                      .args_json = arg == args.end() ? "{}" : arg->second});
                // A zero wait only polls; ready means the command answered within the call itself.
                bool answered =
                    reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
                EXPECT_EQ(answered, !as_task) << name;
                started.emplace_back(name, std::move(reply));
            }
        }
    }));
    // Once the main thread is released, every started reply must arrive within ten seconds and
    // succeed.
    for (auto& [name, reply] : started) {
        ASSERT_EQ(reply.wait_for(std::chrono::seconds(10)), std::future_status::ready) << name;
        auto result = reply.get();
        EXPECT_TRUE(result) << name << ": " << testing::shown(result);
    }
}

TEST(ShellDispatcher, NamesAreMatchedWholeAndCaseSensitively) {
    MiniShell shell;
    // Each of these differs from a real name only in case, spacing or separator; the empty name is
    // refused as well.
    for (const char* name :
         {"Get_App_Config", "get_app_config ", " list_tabs", "LIST_TABS", "list-tabs", ""}) {
        auto reply = shell.call(name);
        EXPECT_FALSE(reply) << '[' << name << ']';
    }
    // The contract fixes 19 names, so adding or removing a command must change this count.
    EXPECT_EQ(SHELL_COMMAND_NAMES.size(), 19u);
    // The first name, spelled exactly, is accepted, so the refusals above come from the changes
    // alone.
    EXPECT_TRUE(shell.call(std::string(SHELL_COMMAND_NAMES[0])));
}

TEST(ShellDispatcher, ConfigReplyCarriesTheLiveTheme) {
    MiniShell shell;
    EXPECT_EQ(testing::shown(shell.call("set_app_theme", R"({"theme":"dark"})")), "null");
    EXPECT_EQ(nlohmann::json::parse(shell.call("get_app_config").value())["theme"], "dark");
    // "Dark" differs from "dark" only in case, yet both the config reply and the stored
    // configuration go back to "light".
    EXPECT_EQ(testing::shown(shell.call("set_app_theme", R"({"theme":"Dark"})")), "null");
    EXPECT_EQ(nlohmann::json::parse(shell.call("get_app_config").value())["theme"], "light");
    EXPECT_EQ(shell.state()->config.chrome.theme, "light");
}

TEST(ShellDispatcherDeath, QuitPathsEndWithStatusZeroUnanswered) {
    // The threadsafe style re-runs the test binary for each death test instead of forking the
    // running, threaded process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto call = [](const char* command, bool close_to_tray) {
        AppConfig config = testing::test_config();
        config.behavior.close_to_tray = close_to_tray;
        MiniShell shell({.config = config});
        testing::report_quitting_before_exit(shell.state());
        // call_and_wait blocks until a reply comes; any reply is printed so that it shows in the
        // death test's output.
        auto reply = shell.sim().call_and_wait({.key = command});
        if (reply)
            std::fprintf(stderr, "answered: %s\n", testing::shown(*reply).c_str());
    };
    EXPECT_EXIT(call("quit_app", true), ::testing::ExitedWithCode(0), "quitting was set");
    // With close_to_tray off, window_close quits the application instead of hiding the window.
    EXPECT_EXIT(call("window_close", false), ::testing::ExitedWithCode(0), "quitting was set");
}

}  // namespace
}  // namespace kiv
