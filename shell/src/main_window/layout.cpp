/*
 * Measures the main window and moves its web views, putting the chrome view in the top strip and
 * each tab's view in the area below, using the rectangles from layout_geometry. main_window_size
 * finds the window by the main label and fails when it is gone. apply_layout places both the
 * chrome bar and the tabs from one measurement, while layout_chrome_bar places the chrome bar
 * alone.
 */
#include "main_window/layout.hpp"

#include <string>
#include <vector>

#include "base/error_texts.hpp"
#include "host/webview.hpp"
#include "tab_manager/tab_manager.hpp"

namespace kiv {

Expected<host::LogicalSize> main_window_logical_size(const host::Window& window) {
    // Example: an inner size of 1600 by 1200 at scale 2 gives 800 by 600 logical pixels.
    const host::PhysicalSize physical = KIV_TRY(host::window_inner_size(window));
    const double scale = KIV_TRY(host::window_scale_factor(window));
    return logical_window_size(physical, scale);
}

namespace {

Expected<host::LogicalSize> main_window_size(const TabManager& manager) {
    auto window = host::find_window_by_label(manager.app_handle, MAIN_LABEL);
    if (!window)
        return fail(MAIN_WINDOW_NOT_FOUND);
    return main_window_logical_size(*window);
}

void place_chrome_bar(const TabManager& manager, host::LogicalSize size) {
    auto chrome = host::find_webview_by_label(manager.app_handle, MAIN_LABEL);
    // A missing chrome view is skipped without an error, and a failed resize is dropped.
    if (!chrome)
        return;
    ViewBounds bounds = chrome_bar_bounds(size);
    (void)host::set_webview_bounds(*chrome, bounds.position, bounds.size);
}

}  // namespace

Expected<void> layout_chrome_bar(TabManager& manager) {
    place_chrome_bar(manager, KIV_TRY(main_window_size(manager)));
    return {};
}

Expected<void> apply_layout(TabManager& manager) {
    const host::LogicalSize size = KIV_TRY(main_window_size(manager));
    place_chrome_bar(manager, size);

    // The labels are read once, and every tab gets the same rectangle.
    std::vector<std::string> labels = manager.tab_labels();
    ViewBounds bounds = tab_view_bounds(size);
    for (const std::string& label : labels) {
        // A tab being created or closed has no web view yet, or no more.
        auto webview = host::find_webview_by_label(manager.app_handle, label);
        if (!webview)
            continue;
        (void)host::set_webview_bounds(*webview, bounds.position, bounds.size);
    }
    return {};
}

}  // namespace kiv
