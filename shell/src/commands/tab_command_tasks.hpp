// The three commands that open, activate and close tabs run as tasks on the asynchronous
// runtime, because their work waits for the main thread that delivered the call.
#pragma once

#include "host/command.hpp"

namespace kiv {

// Each answers its call exactly once, from the worker it runs on.
void create_tab_task(const host::CommandCall& call);
void activate_tab_task(const host::CommandCall& call);
void close_tab_task(const host::CommandCall& call);

}  // namespace kiv
