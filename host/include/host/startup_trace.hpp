// The program's timing traces on standard error: the start-up trace up to the first tab's load,
// and the tab trace of each tab's opening, timed from the press that asked for it.
#pragma once

// Each is on only when its variable (KIV_STARTUP_TRACE, KIV_TAB_TRACE) is set to anything but ""
// or "0".

#include <string_view>

namespace host {

// Whether the start-up trace is on; read from the environment once.
bool startup_trace_on();
// One line: the milliseconds since the process started (CLOCK_MONOTONIC), the step from the line
// before, and the phase. Nothing once the trace has ended, or when it is off.
void trace_startup(std::string_view phase);
// The last line of the trace; later calls of either function write nothing.
void end_startup_trace(std::string_view phase);

// Whether the tab trace is on; read from the environment once.
bool tab_trace_on();
// A press or a key in a web view: the line of the phase, and the moment the later lines count
// from, until the next press or key.
void start_tab_trace(std::string_view phase);
// One line: the milliseconds since the last press or key, the step from the line before, and
// the phase. Nothing when the trace is off. It never ends.
void trace_tab(std::string_view phase);

}  // namespace host
