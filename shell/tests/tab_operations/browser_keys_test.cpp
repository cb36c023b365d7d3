// The keys a browser takes in every page: which ones stand for reload, back and forward, and
// that they act on the active tab from whichever view has the keyboard, while every other key
// goes on to the page.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/sim.hpp"
#include "shell_test_support.hpp"
#include "tab_operations/browser_keys.hpp"

namespace kiv {
namespace {

using A = BrowserKeyAction;
using host::KeyPress;
using testing::MiniShell;

// Reload is F5 with shift or ctrl but not alt, Ctrl+R with or without shift, and BrowserRefresh.
// Back and Forward are Alt plus an arrow, with no shift or ctrl, or the dedicated keys. Every
// other combination in the table belongs to the page.
TEST(ShellBrowserKeys, WhichKeysAreTheBrowsers) {
    struct Case {
        KeyPress key;
        std::optional<A> action;
    };
    const Case cases[] = {
        {{.key = "F5"}, A::Reload},
        {{.key = "F5", .shift = true}, A::Reload},
        {{.key = "F5", .ctrl = true}, A::Reload},
        {{.key = "r", .ctrl = true}, A::Reload},
        {{.key = "r", .ctrl = true, .shift = true}, A::Reload},
        {{.key = "BrowserRefresh"}, A::Reload},
        {{.key = "ArrowLeft", .alt = true}, A::Back},
        {{.key = "BrowserBack"}, A::Back},
        {{.key = "ArrowRight", .alt = true}, A::Forward},
        {{.key = "BrowserForward"}, A::Forward},
        // The page's own keys: typing, the chrome page's Ctrl+T and Ctrl+W, caret moves.
        {{.key = "r"}, std::nullopt},
        {{.key = "r", .shift = true}, std::nullopt},
        {{.key = "r", .ctrl = true, .alt = true}, std::nullopt},
        {{.key = "F5", .alt = true}, std::nullopt},
        {{.key = "F6"}, std::nullopt},
        {{.key = "t", .ctrl = true}, std::nullopt},
        {{.key = "w", .ctrl = true}, std::nullopt},
        {{.key = "ArrowLeft"}, std::nullopt},
        {{.key = "ArrowLeft", .shift = true}, std::nullopt},
        {{.key = "ArrowLeft", .ctrl = true, .alt = true}, std::nullopt},
        {{.key = "ArrowRight", .alt = true, .shift = true}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Builds a trace such as "r ctrl shift", so a failing case names its key and modifiers.
        SCOPED_TRACE(c.key.key + (c.key.ctrl ? " ctrl" : "") + (c.key.alt ? " alt" : "") +
                     (c.key.shift ? " shift" : ""));
        EXPECT_EQ(browser_key_action(c.key), c.action);
    }
}

// Counts the recorded scripts exactly equal to `script`.
std::size_t scripts_equal_to(const host::sim::WebviewRecord& record, const std::string& script) {
    return static_cast<std::size_t>(
        std::count(record.scripts.begin(), record.scripts.end(), script));
}

// The second tab opened is the active one, and every key goes to "main", the chrome's view.
// `press_key` returns true only when the key was taken. F5 and Ctrl+R both reload, which makes the
// active view's count 2. The first tab and "main" stay untouched, and the tab count staying at 2
// shows Ctrl+T opened nothing.
TEST(ShellBrowserKeys, TheyActOnTheActiveTabWhateverHasTheKeyboard) {
    MiniShell shell;
    TabInfo first = shell.open_tab("https://app.example/a");
    TabInfo second = shell.open_tab("https://app.example/b");
    const std::string active = "tab-" + second.id;

    EXPECT_TRUE(shell.sim().press_key("main", {.key = "F5"}));
    EXPECT_TRUE(shell.sim().press_key("main", {.key = "r", .ctrl = true}));
    EXPECT_TRUE(shell.sim().press_key("main", {.key = "ArrowLeft", .alt = true}));
    EXPECT_TRUE(shell.sim().press_key("main", {.key = "ArrowRight", .alt = true}));
    // The page's keys are the page's: nothing happens to any tab.
    EXPECT_FALSE(shell.sim().press_key("main", {.key = "t", .ctrl = true}));
    EXPECT_FALSE(shell.sim().press_key("main", {.key = "a"}));

    auto shown = shell.sim().webview(active);
    EXPECT_EQ(shown->reload_count, 2);
    EXPECT_EQ(scripts_equal_to(*shown, "window.history.back()"), 1u);
    EXPECT_EQ(scripts_equal_to(*shown, "window.history.forward()"), 1u);
    auto other = shell.sim().webview("tab-" + first.id);
    EXPECT_EQ(other->reload_count, 0);
    EXPECT_EQ(scripts_equal_to(*other, "window.history.back()"), 0u);
    EXPECT_EQ(shell.sim().webview("main")->reload_count, 0);
    EXPECT_EQ(shell.tabs().tab_infos().size(), 2u);
}

// With no tab at all, the browser keys are still taken, but nothing reloads and nothing is written
// to standard error.
TEST(ShellBrowserKeys, WithoutATabTheyAreTakenAndDoNothing) {
    MiniShell shell;
    EXPECT_TRUE(shell.sim().press_key("main", {.key = "F5"}));
    EXPECT_TRUE(shell.sim().press_key("main", {.key = "ArrowLeft", .alt = true}));
    EXPECT_EQ(shell.sim().webview("main")->reload_count, 0);
    EXPECT_TRUE(shell.sim().stderr_lines().empty());
}

}  // namespace
}  // namespace kiv
