#include "tab_manager/tab_info.hpp"

#include "host/data.hpp"
#include "tab_manager/tab_events.hpp"

namespace kiv {

TabInfo make_tab_info(const TabEntry& entry, const std::optional<std::string>& active_id) {
    return TabInfo{
        .id = entry.id,
        .title = entry.title,
        .url = entry.url,
        .loading = entry.loading,
        // The chrome page keeps Back and Forward enabled whatever the page's history holds.
        .can_go_back = true,
        .can_go_forward = true,
        .active = active_id.has_value() && *active_id == entry.id,
    };
}

nlohmann::ordered_json write_tab_info_json(const TabInfo& info) {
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

std::vector<std::pair<std::string, std::string>> list_tab_id_labels(
    const std::vector<TabEntry>& tabs) {
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(tabs.size());
    for (const TabEntry& entry : tabs)
        pairs.emplace_back(entry.id, entry.label);
    return pairs;
}

std::vector<std::string> list_tab_labels(const std::vector<TabEntry>& tabs) {
    std::vector<std::string> labels;
    labels.reserve(tabs.size());
    for (const TabEntry& entry : tabs)
        labels.push_back(entry.label);
    return labels;
}

std::vector<TabInfo> build_tab_infos(const std::vector<TabEntry>& tabs,
                                     const std::optional<std::string>& active_id) {
    std::vector<TabInfo> infos;
    infos.reserve(tabs.size());
    for (const TabEntry& entry : tabs)
        infos.push_back(make_tab_info(entry, active_id));
    return infos;
}

host::Status emit_tab_created(const host::AppHandle& app, const TabInfo& info) {
    return host::emit_event_to_all(app, TAB_CREATED_EVENT,
                                   host::serialize_json(write_tab_info_json(info)));
}

}  // namespace kiv
