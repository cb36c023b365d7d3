// The set-up step the host runs once on the main thread when its event loop is ready: the
// main window, the tab registry, the shared state, and the background work of the shell.
#pragma once

#include "host/app.hpp"
#include "lib/expected.hpp"

namespace kiv {

Expected<void> setup_shell(const host::AppHandle& app);

}  // namespace kiv
