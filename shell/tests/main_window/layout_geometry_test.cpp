// The layout arithmetic: chrome strip on top, tab web views below, each side at least 100.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "main_window/layout_geometry.hpp"

namespace kiv {
namespace {

// The chrome strip is 87 high and the tab view starts just below it. For example, 1920 by 1080 at
// scale 1.5 is 1280 by 720 logical, which leaves 720 - 87 = 633 for the tabs.
TEST(ShellLayoutGeometry, WindowSizesGiveTheseRectangles) {
    struct Case {
        const char* what;
        host::PhysicalSize physical;
        double scale;
        double width, height;          // the window in logical pixels
        double tab_width, tab_height;  // every tab web view at (0, 87)
    };
    const Case cases[] = {
        {"1280 by 800", {1280, 800}, 1.0, 1280, 800, 1280, 713},
        {"1920 by 1080 at 1.5", {1920, 1080}, 1.5, 1280, 720, 1280, 633},
        {"150 high: the tab view reaches below the window", {800, 150}, 1.0, 800, 150, 800, 100},
        {"0 by 0 (minimized)", {0, 0}, 1.0, 100, 100, 100, 100},
        {"0 by 0 at scale 0 (not a number)", {0, 0}, 0.0, 100, 100, 100, 100},
        {"narrower than the bound", {60, 500}, 1.0, 100, 500, 100, 413},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The logical size is the physical size divided by the scale, raised to at least 100 per
        // side. Scale 0 gives 0/0, which is not a number, and it still ends at 100 by 100.
        host::LogicalSize window = logical_window_size(c.physical, c.scale);
        EXPECT_DOUBLE_EQ(window.width, c.width);
        EXPECT_DOUBLE_EQ(window.height, c.height);

        ViewBounds chrome = chrome_bar_bounds(window);
        EXPECT_DOUBLE_EQ(chrome.position.x, 0);
        EXPECT_DOUBLE_EQ(chrome.position.y, 0);
        EXPECT_DOUBLE_EQ(chrome.size.width, c.width);
        EXPECT_DOUBLE_EQ(chrome.size.height, CHROME_BAR_HEIGHT);

        // The tab height is the window height minus 87, never below 100. At 150 high that would be
        // 63, so it becomes 100 and runs past the window's bottom edge.
        ViewBounds tab = tab_view_bounds(window);
        EXPECT_DOUBLE_EQ(tab.position.x, 0);
        EXPECT_DOUBLE_EQ(tab.position.y, CHROME_BAR_HEIGHT);
        EXPECT_DOUBLE_EQ(tab.size.width, c.tab_width);
        EXPECT_DOUBLE_EQ(tab.size.height, c.tab_height);
    }
}

TEST(ShellLayoutGeometry, ConstantsAreTheChromeStripAndTheBound) {
    // The case table above hard-codes 87 and 100, so these constants must match it.
    EXPECT_EQ(CHROME_BAR_HEIGHT, 87.0);
    EXPECT_EQ(MIN_VIEW_SIZE, 100.0);
}

}  // namespace
}  // namespace kiv
