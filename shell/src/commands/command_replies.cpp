#include "commands/command_replies.hpp"

#include "host/data.hpp"

namespace kiv {

std::string respond_tab_info(const TabInfo& info) {
    return host::serialize_json(write_tab_info_json(info));
}

std::string respond_optional_tab_info(const std::optional<TabInfo>& info) {
    return info ? respond_tab_info(*info) : NULL_REPLY;
}

std::string respond_tab_infos(const std::vector<TabInfo>& infos) {
    return host::serialize_json(write_tab_infos_json(infos));
}

std::string respond_app_config(const AppConfigInfo& info) {
    return host::serialize_json(write_app_config_info_json(info));
}

host::CommandResult null_or_error(const Expected<void>& result) {
    if (!result)
        return std::unexpected(result.error());
    return NULL_REPLY;
}

}  // namespace kiv
