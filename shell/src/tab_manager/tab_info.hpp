// The chrome page's view of a tab (`TabInfo`), its JSON form, and the list helpers that read
// the registry's entries for a caller that already holds the tab lock.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/app.hpp"
#include "host/error.hpp"
#include "tab_manager/tab_entry.hpp"

namespace kiv {

struct TabInfo {
    std::string id;
    std::string title;
    std::string url;
    bool loading = false;
    bool can_go_back = true;
    bool can_go_forward = true;
    bool active = false;
    friend bool operator==(const TabInfo&, const TabInfo&) = default;
};

TabInfo make_tab_info(const TabEntry& entry, const std::optional<std::string>& active_id);

// The JSON object of one tab, members in the order the chrome page expects.
nlohmann::ordered_json write_tab_info_json(const TabInfo& info);
// A JSON array of tabs in strip order; an empty list is the empty array.
nlohmann::ordered_json write_tab_infos_json(const std::vector<TabInfo>& infos);

// The caller holds the tab lock for these three.
std::vector<std::pair<std::string, std::string>> list_tab_id_labels(
    const std::vector<TabEntry>& tabs);
std::vector<std::string> list_tab_labels(const std::vector<TabEntry>& tabs);
std::vector<TabInfo> build_tab_infos(const std::vector<TabEntry>& tabs,
                                     const std::optional<std::string>& active_id);

host::Status emit_tab_created(const host::AppHandle& app, const TabInfo& info);

}  // namespace kiv
