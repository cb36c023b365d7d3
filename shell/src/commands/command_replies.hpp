// The JSON reply bodies of the shell's commands, and turning what a body gives into the one
// answer its call gets: the reply's JSON text, or the error text.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/expected.hpp"
#include "commands/app_config_info.hpp"
#include "host/command.hpp"
#include "tab_manager/tab_info.hpp"

namespace kiv {

inline constexpr char NULL_REPLY[] = "null";

// The reply bodies, one name for all, so a command's reply follows from its body's type.
std::string reply_body(const TabInfo& info);
std::string reply_body(const std::optional<TabInfo>& info);  // none: null
std::string reply_body(const std::vector<TabInfo>& infos);
std::string reply_body(const AppConfigInfo& info);

// A body's value as its reply, or its error text as a host error; a body without a value replies
// null.
template <class T>
host::CommandResult to_command_result(const T& value) {
    return reply_body(value);
}
template <class T>
host::CommandResult to_command_result(Expected<T> result) {
    if (!result)
        return shell_failure(std::move(result).error());
    if constexpr (std::is_void_v<T>)
        return NULL_REPLY;
    else
        return reply_body(*result);
}

}  // namespace kiv
