/*
 * Each reply body turns its value into JSON text with the host's serialiser.
 */
#include "commands/command_replies.hpp"

#include "host/data.hpp"

namespace kiv {

std::string reply_body(const TabInfo& info) {
    return host::serialize_json(write_tab_info_json(info));
}

std::string reply_body(const std::optional<TabInfo>& info) {
    // An absent tab replies with the literal null text rather than an empty body.
    return info ? reply_body(*info) : NULL_REPLY;
}

std::string reply_body(const std::vector<TabInfo>& infos) {
    return host::serialize_json(write_tab_infos_json(infos));
}

std::string reply_body(const AppConfigInfo& info) {
    return host::serialize_json(write_app_config_info_json(info));
}

}  // namespace kiv
