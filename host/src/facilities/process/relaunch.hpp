// The process facility's restart on Linux: the running program replaces itself with a fresh
// start of its own executable, keeping its command line and environment.
#pragma once

#include "host/error.hpp"

namespace host::facilities {

// Executes /proc/self/exe again with this process's command line. Returns only when that
// fails. Whatever must not survive into the new instance (the single-instance lock) has to be
// released before: the core has every facility let go of it first.
Status exec_current_executable();

}  // namespace host::facilities
