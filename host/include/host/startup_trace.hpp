// The start-up trace: with KIV_STARTUP_TRACE set (to anything but "" or "0"), each phase from the
// process's start to the first load of a child web view goes to standard error with its time.
#pragma once

#include <string_view>

namespace host {

// Whether the trace is on; read from the environment once.
bool startup_trace_on();
// One line: the milliseconds since the process started (CLOCK_MONOTONIC), the step from the line
// before, and the phase. Nothing once the trace has ended, or when it is off.
void trace_startup(std::string_view phase);
// The last line of the trace; later calls of either function write nothing.
void end_startup_trace(std::string_view phase);

}  // namespace host
