// The main window's operations that the frameless window needs from the shell: show,
// hide, minimize and toggle maximized, each sending its requests in order.
#pragma once

#include "base/expected.hpp"
#include "host/app.hpp"

namespace kiv {

// Each returns "janela principal não encontrada" without the window, or the display text of
// the first request that fails; nothing is sent after a failure.
Expected<void> show_main_window(const host::AppHandle& app);
Expected<void> hide_main_window(const host::AppHandle& app);
Expected<void> window_minimize(const host::AppHandle& app);
// A failed query for the maximized state counts as not maximized.
Expected<void> window_toggle_maximize(const host::AppHandle& app);

}  // namespace kiv
