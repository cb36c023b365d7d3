// The one handler of the shell's page commands: exact names, arguments read in a fixed order,
// most answered at once on the main thread and a few started as tasks.
#pragma once

#include <span>
#include <string_view>

#include "host/command.hpp"

namespace kiv {

// The command names, in the order of the command contract.
extern const std::span<const std::string_view> SHELL_COMMAND_NAMES;

// False for a name that is none of the commands (compared whole and case-sensitively), with
// the call left for the host to answer; true once the call is answered or a task will answer it.
bool dispatch_command(const host::CommandCall& call);

}  // namespace kiv
