// The one handler of the shell's 19 page commands: exact names, arguments read in a fixed
// order, the synchronous ones answered on the main thread and three started as tasks.
#pragma once

#include <array>
#include <string_view>

#include "host/command.hpp"

namespace kiv {

// The command names, in the order of the command contract.
extern const std::array<std::string_view, 19> SHELL_COMMAND_NAMES;

// False for a name that is none of the 19 (compared whole and case-sensitively), with the
// call left for the host to answer; true once the call is answered or a task will answer it.
bool dispatch_command(const host::CommandCall& call);

}  // namespace kiv
