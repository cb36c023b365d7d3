// The arithmetic of the main window's layout: the chrome strip on top, every tab web view
// below it, in logical pixels. Pure, so the rules can be checked without a window.
#pragma once

#include "host/window.hpp"

namespace kiv {

inline constexpr double CHROME_BAR_HEIGHT = 87.0;
inline constexpr double MIN_VIEW_SIZE = 100.0;

struct ViewBounds {
    host::LogicalPosition position;
    host::LogicalSize size;
};

// The window's inner size in logical pixels, each side raised to at least MIN_VIEW_SIZE; a
// quotient that is not a number counts as below the bound.
host::LogicalSize logical_window_size(host::PhysicalSize physical, double scale_factor);

ViewBounds chrome_bar_bounds(host::LogicalSize window);
// Every tab web view gets this rectangle, visible or hidden; it is never less than
// MIN_VIEW_SIZE high, so in a very low window it reaches below the bottom edge.
ViewBounds tab_view_bounds(host::LogicalSize window);

}  // namespace kiv
