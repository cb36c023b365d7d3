// The application builder with everything the shell registers before the host runs: the
// four facilities and the set-up step, the window-event handler and the command dispatcher.
#pragma once

#include "host/app.hpp"

namespace kiv {

host::ApplicationBuilder create_shell_builder();

}  // namespace kiv
