/*
 * Computes the main window's layout rectangles from its logical size alone.
 */
#include "main_window/layout_geometry.hpp"

namespace kiv {
namespace {

// Written so that NaN, which compares false, ends up at the bound.
double at_least(double value, double bound) {
    return value >= bound ? value : bound;
}

}  // namespace

// Example: 1600 by 1200 at scale 2 gives 800 by 600, and 0 by 0 at any positive scale gives 100 by
// 100.
host::LogicalSize logical_window_size(host::PhysicalSize physical, double scale_factor) {
    return {at_least(static_cast<double>(physical.width) / scale_factor, MIN_VIEW_SIZE),
            at_least(static_cast<double>(physical.height) / scale_factor, MIN_VIEW_SIZE)};
}

ViewBounds chrome_bar_bounds(host::LogicalSize window) {
    return {{0.0, 0.0}, {window.width, CHROME_BAR_HEIGHT}};
}

// For an 800 by 600 window the tab views start at y 87 and are 513 high, while a window 150 high
// gives 63, which is raised to 100.
ViewBounds tab_view_bounds(host::LogicalSize window) {
    return {{0.0, CHROME_BAR_HEIGHT},
            {at_least(window.width, MIN_VIEW_SIZE),
             at_least(window.height - CHROME_BAR_HEIGHT, MIN_VIEW_SIZE)}};
}

}  // namespace kiv
