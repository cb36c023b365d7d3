// Ending and restarting the process, and the one-line standard-error writer.
#pragma once

#include <string_view>

#include "host/app.hpp"

namespace host {

// Ends the process at once with this status: no window-close handling, nothing saved.
[[noreturn]] void exit_process(int status);
// Ends this instance and starts a new one; the exit request carries RESTART_EXIT_CODE, so no
// veto stops it. Never returns to the caller.
[[noreturn]] void restart_application(const AppHandle& app);
// Writes the text and a line break to standard error, in one write.
void print_to_stderr(std::string_view line);

}  // namespace host
