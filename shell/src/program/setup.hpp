// The set-up step the host runs once on the main thread when its event loop is ready: the
// main window, the tab registry, the shared state, and the background work of the shell.
#pragma once

#include "base/expected.hpp"
#include "config/config.hpp"
#include "host/app.hpp"
#include "host/window.hpp"

namespace kiv {

Expected<void> setup_shell(const host::AppHandle& app);

// The main window as set-up creates it: the chrome page, the configured title and size, no
// native frame, and the handlers that keep its own web view on the application's pages and
// hand the browser keys to the active tab.
host::WindowConfig main_window_config(const AppConfig& config);

}  // namespace kiv
