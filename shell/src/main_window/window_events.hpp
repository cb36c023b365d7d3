// The application-wide window-event handler: hide-to-tray on a close of the main window,
// and the remembered window size on each of its resizes.
#pragma once

#include "host/window.hpp"

namespace kiv {

void on_app_window_event(const host::Window& window, const host::WindowEvent& event);

// Whether a resize reported with this size, by a window in this state, is worth remembering:
// a minimized window reports 0 by 0, and the next start must never open at that size.
bool is_rememberable_size(host::PhysicalSize size, bool minimized);

}  // namespace kiv
