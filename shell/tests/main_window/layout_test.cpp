// The layout of the chrome web view and the tab web views in the main window, as resizes,
// new tabs and the chrome page's clicks bring it about.
#include <gtest/gtest.h>

#include "host/sim.hpp"
#include "main_window/layout.hpp"
#include "shell_test_support.hpp"

namespace kiv {
namespace {

using host::sim::Request;
using testing::MiniShell;

// A rectangle in logical pixels. The defaulted == and the << below let EXPECT_EQ compare bounds
// and print them.
struct Rect {
    double x, y, width, height;
    friend bool operator==(const Rect&, const Rect&) = default;
};

std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << '(' << r.x << ", " << r.y << ") " << r.width << " by " << r.height;
}

// A label with no web view gives (-1, -1, -1, -1). No case expects that, so a missing view fails
// the comparison instead of being dereferenced.
Rect bounds_of(const host::sim::Sim& sim, const std::string& label) {
    auto view = sim.webview(label);
    if (!view)
        return {-1, -1, -1, -1};
    return {view->position.x, view->position.y, view->size.width, view->size.height};
}

TEST(ShellLayout, ResizesPlaceTheChromeStripAndEveryTab) {
    struct Case {
        const char* what;
        double scale;
        host::PhysicalSize physical;
        Rect chrome;
        Rect tab;
    };
    // The chrome is the full window width by 87, and the tabs take the rest with at least 100 per
    // side. So 0 by 0 gives a chrome 100 wide and a tab of 100 by 100.
    const Case cases[] = {
        {"1280 by 800", 1.0, {1280, 800}, {0, 0, 1280, 87}, {0, 87, 1280, 713}},
        {"1920 by 1080 at 1.5", 1.5, {1920, 1080}, {0, 0, 1280, 87}, {0, 87, 1280, 633}},
        {"150 high", 1.0, {900, 150}, {0, 0, 900, 87}, {0, 87, 900, 100}},
        {"0 by 0", 1.0, {0, 0}, {0, 0, 100, 87}, {0, 87, 100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MiniShell shell({.scale_factor = c.scale});
        TabInfo a = shell.open_tab("https://a.example/");
        TabInfo b = shell.open_tab("https://b.example/");
        // The resize comes after both tabs are open, so the bounds checked are those set by the
        // layout that the resize triggers.
        shell.sim().resize_window(MAIN_LABEL, c.physical);
        EXPECT_EQ(bounds_of(shell.sim(), MAIN_LABEL), c.chrome);
        // Hidden tabs are placed as well.
        EXPECT_EQ(bounds_of(shell.sim(), "tab-" + a.id), c.tab);
        EXPECT_EQ(bounds_of(shell.sim(), "tab-" + b.id), c.tab);
    }
}

TEST(ShellLayout, TheLayoutAtSetUpPlacesNothingAndTheFirstTabPlacesTheChrome) {
    MiniShell shell;
    Rect created = bounds_of(shell.sim(), MAIN_LABEL);
    // A freshly created chrome view is not yet at the strip's bounds. Only opening a tab triggers
    // the first layout.
    EXPECT_NE(created, (Rect{0, 0, 1280, 87}));
    TabInfo tab = shell.open_tab("https://a.example/");
    // sync must succeed before the bounds are read, so that the layout the new tab scheduled has
    // run.
    ASSERT_TRUE(shell.sim().sync());
    EXPECT_EQ(bounds_of(shell.sim(), MAIN_LABEL), (Rect{0, 0, 1280, 87}));
    EXPECT_EQ(bounds_of(shell.sim(), "tab-" + tab.id), (Rect{0, 87, 1280, 713}));
}

TEST(ShellLayout, PrepareChromeInteractionWithoutTabsPlacesTheChromeAndFocusesIt) {
    MiniShell shell;
    // With no tab open, the command itself lays the chrome out at the default 1280 width, focuses
    // it and replies null.
    EXPECT_EQ(testing::shown(shell.call("prepare_chrome_interaction")), "null");
    EXPECT_EQ(bounds_of(shell.sim(), MAIN_LABEL), (Rect{0, 0, 1280, 87}));
    EXPECT_TRUE(shell.sim().webview(MAIN_LABEL)->focused);
}

TEST(ShellLayout, PrepareChromeInteractionWithoutTheWindowFails) {
    MiniShell shell({.create_window = false});
    EXPECT_EQ(testing::shown(shell.call("prepare_chrome_interaction")),
              "error: janela principal não encontrada");
}

TEST(ShellLayout, ScheduledLayoutThatFailsWritesOneLine) {
    MiniShell shell;
    // Failing the scale-factor request makes the layout that the resize schedules fail. That
    // failure writes a stderr line prefixed "apply_layout: sim: ". The later command also fails
    // and leaves the chrome unfocused.
    shell.sim().fail(Request::ScaleFactor);
    shell.sim().resize_window(MAIN_LABEL, {1000, 700});
    EXPECT_TRUE(testing::has_stderr_line_starting(shell.sim(), "apply_layout: sim: "));
    auto reply = shell.call("prepare_chrome_interaction");
    ASSERT_FALSE(reply);
    EXPECT_FALSE(shell.sim().webview(MAIN_LABEL)->focused);
}

TEST(ShellLayout, ABoundsRequestThatFailsLeavesTheOtherViewsPlaced) {
    MiniShell shell;
    TabInfo a = shell.open_tab("https://a.example/");
    TabInfo b = shell.open_tab("https://b.example/");
    // Only tab a's bounds request fails. Tab b and the chrome are still placed for 1000 by 600
    // (600 - 87 = 513), and this failure writes no apply_layout line.
    shell.sim().fail(Request::WebviewBounds, "tab-" + a.id);
    shell.sim().resize_window(MAIN_LABEL, {1000, 600});
    EXPECT_EQ(bounds_of(shell.sim(), "tab-" + b.id), (Rect{0, 87, 1000, 513}));
    EXPECT_EQ(bounds_of(shell.sim(), MAIN_LABEL), (Rect{0, 0, 1000, 87}));
    EXPECT_FALSE(testing::has_stderr_line_starting(shell.sim(), "apply_layout: "));
}

}  // namespace
}  // namespace kiv
