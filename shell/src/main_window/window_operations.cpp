/*
 * Main-window commands for the shell. Each public operation looks up the main window by its label
 * and sends one or more window messages in a fixed order. Only the toggle reads the window's state
 * first, to choose between maximizing and restoring.
 */
#include "main_window/window_operations.hpp"

#include <initializer_list>

#include "base/error_texts.hpp"
#include "host/window.hpp"
#include "main_window/layout.hpp"

namespace kiv {
namespace {

// The main window is looked up again on every call, so a window that is gone yields
// MAIN_WINDOW_NOT_FOUND before any message is sent. KIV_TRY returns at the first failed message,
// so for Show, Unminimize, SetFocus a failed Show means no unminimize or focus is tried.
Expected<void> send_to_main_window(const host::AppHandle& app,
                                   std::initializer_list<host::WindowMessage> messages) {
    auto window = host::find_window_by_label(app, MAIN_LABEL);
    if (!window)
        return fail(MAIN_WINDOW_NOT_FOUND);
    for (host::WindowMessage message : messages)
        KIV_TRY(host::send_window_message(*window, message));
    return {};
}

}  // namespace

Expected<void> show_main_window(const host::AppHandle& app) {
    // Show before unminimize before focus: a hidden, minimized or background window ends up
    // visible, restored and in front.
    return send_to_main_window(app, {host::WindowMessage::Show, host::WindowMessage::Unminimize,
                                     host::WindowMessage::SetFocus});
}

Expected<void> hide_main_window(const host::AppHandle& app) {
    return send_to_main_window(app, {host::WindowMessage::Hide});
}

Expected<void> window_minimize(const host::AppHandle& app) {
    return send_to_main_window(app, {host::WindowMessage::Minimize});
}

Expected<void> window_toggle_maximize(const host::AppHandle& app) {
    auto window = host::find_window_by_label(app, MAIN_LABEL);
    if (!window)
        return fail(MAIN_WINDOW_NOT_FOUND);
    // Maximized goes to Unmaximize, anything else to Maximize; a window whose state cannot be read
    // is therefore sent Maximize.
    bool maximized = host::is_window_maximized(*window).value_or(false);
    KIV_TRY(host::send_window_message(
        *window, maximized ? host::WindowMessage::Unmaximize : host::WindowMessage::Maximize));
    return {};
}

}  // namespace kiv
