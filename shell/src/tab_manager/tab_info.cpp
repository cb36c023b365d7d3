/*
 * Turns a TabInfo into the JSON object the chrome page reads, lists of them into arrays, and
 * announces a new tab as "tab:created".
 */
#include "tab_manager/tab_info.hpp"

#include "host/data.hpp"
#include "tab_manager/tab_events.hpp"

namespace kiv {

nlohmann::ordered_json write_tab_info_json(const TabInfo& info) {
    // ordered_json keeps members in insertion order, so the keys go out exactly in the sequence
    // below.
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["id"] = info.id;
    json["title"] = info.title;
    json["url"] = info.url;
    json["loading"] = info.loading;
    json["canGoBack"] = info.can_go_back;
    json["canGoForward"] = info.can_go_forward;
    json["active"] = info.active;
    return json;
}

nlohmann::ordered_json write_tab_infos_json(const std::vector<TabInfo>& infos) {
    nlohmann::ordered_json json = nlohmann::ordered_json::array();
    for (const TabInfo& info : infos)
        json.push_back(write_tab_info_json(info));
    return json;
}

// The host's status goes back to the caller, which may check or discard it.
host::Status emit_tab_created(const host::AppHandle& app, const TabInfo& info) {
    return host::emit_event_to_all(app, TAB_CREATED_EVENT,
                                   host::serialize_json(write_tab_info_json(info)));
}

}  // namespace kiv
