// The JSON reply bodies of the shell's commands, and turning a body's result into the one
// answer a call gets: the reply's JSON text, or the error text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/app_config_info.hpp"
#include "host/command.hpp"
#include "lib/expected.hpp"
#include "tab_manager/tab_info.hpp"

namespace kiv {

inline constexpr char NULL_REPLY[] = "null";

std::string respond_tab_info(const TabInfo& info);
std::string respond_optional_tab_info(const std::optional<TabInfo>& info);
std::string respond_tab_infos(const std::vector<TabInfo>& infos);
std::string respond_app_config(const AppConfigInfo& info);

// A body's value through `reply`, or its error text.
template <class T, class Reply>
host::CommandResult to_command_result(const Expected<T>& result, Reply reply) {
    if (!result)
        return std::unexpected(result.error());
    return reply(*result);
}

// A body without a value replies null.
host::CommandResult null_or_error(const Expected<void>& result);

}  // namespace kiv
