// The host's own side of the exit hooks: what `exit_process` calls before the process ends.
#pragma once

namespace host::detail {

// Runs every hook added with `add_exit_hook`, once per process: later calls return at once.
void run_exit_hooks();

}  // namespace host::detail
