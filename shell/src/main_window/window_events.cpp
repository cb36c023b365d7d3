/*
 * Handles the host's window events for the main window alone. A resize becomes a logical size that
 * is handed to the size saver, and a close request hides the window instead when close_to_tray is
 * set. Both paths need the shell state to be present.
 */
#include "main_window/window_events.hpp"

#include "main_window/layout.hpp"
#include "main_window/window_size_saving.hpp"
#include "state/shell_state.hpp"

namespace kiv {
namespace {

void remember_size(const host::Window& window, host::PhysicalSize size) {
    // A failed query counts as not minimized, and a failed scale lookup below falls back to 1.0.
    bool minimized = host::is_window_minimized(window).value_or(false);
    if (!is_rememberable_size(size, minimized))
        return;
    double scale = host::window_scale_factor(window).value_or(1.0);
    // Example: 1600 by 1200 physical pixels at scale 2 records 800 by 600.
    double width = static_cast<double>(size.width) / scale;
    double height = static_cast<double>(size.height) / scale;
    // A scale factor that is not positive would turn a real size into nonsense.
    if (!(width > 0.0 && height > 0.0))
        return;
    // The disk is the saver thread's business: a drag sends a resize for every frame.
    window_size_saver().record(width, height);
}

}  // namespace

bool is_rememberable_size(host::PhysicalSize size, bool minimized) {
    return !minimized && size.width > 0 && size.height > 0;
}

void on_app_window_event(const host::Window& window, const host::WindowEvent& event) {
    if (host::window_label(window) != MAIN_LABEL)
        return;
    switch (event.kind()) {
        case host::WindowEventKind::Resized: {
            auto state = host::lookup_managed_state<ShellState>(host::window_app_handle(window));
            // remember_size is checked on each resize, before any size is worked out.
            if (!state || !state->config.window.remember_size)
                return;
            remember_size(window, event.size());
            return;
        }
        case host::WindowEventKind::CloseRequested: {
            auto state = host::lookup_managed_state<ShellState>(host::window_app_handle(window));
            if (!state || !state->config.behavior.close_to_tray)
                return;
            // The close is vetoed first and the window is then hidden, and a failed hide is
            // dropped, which leaves the window open.
            host::veto_window_close(event);
            (void)host::send_window_message(window, host::WindowMessage::Hide);
            return;
        }
        default:
            return;
    }
}

}  // namespace kiv
