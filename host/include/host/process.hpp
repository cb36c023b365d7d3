// Ending and restarting the process, and the one-line standard-error writer.
#pragma once

#include <functional>
#include <string_view>

#include "host/app.hpp"

namespace host {

// Ends the process at once with this status: no window-close handling, nothing saved.
[[noreturn]] void exit_process(int status);
// Ends this instance and starts a new one; the exit request carries RESTART_EXIT_CODE, so no
// veto stops it. Never returns to the caller.
[[noreturn]] void restart_application(const AppHandle& app);
// Work that must be done before the process ends, such as a pending save. The hooks run once,
// in the order they were added, in `exit_process` and on SIGTERM and SIGINT, after which the
// signal ends the process as before; each hook bounds its own wait. The first hook installs the
// signal handlers (a signal that is ignored at that moment stays ignored).
void add_exit_hook(std::function<void()> hook);
// Writes the text and a line break to standard error, in one write.
void print_to_stderr(std::string_view line);

}  // namespace host
