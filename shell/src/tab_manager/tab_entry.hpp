// One tab of the registry (its id, what its page shows, the label of its web view) and the
// chrome page's view of it. Plain records: nothing here knows the host.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv {

inline constexpr char NEW_TAB_TITLE[] = "Nova aba";
inline constexpr char TAB_LABEL_PREFIX[] = "tab-";

struct TabEntry {
    std::string id;  // a version-4 UUID, lower-case and hyphenated
    std::string title;
    std::string url;
    std::string label;  // "tab-" + id, the tab's web view
    bool loading = true;
};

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

TabInfo make_tab_info(const TabEntry& entry, const std::optional<std::string>& active_tab_id);

std::vector<std::pair<std::string, std::string>> list_tab_id_labels(
    const std::vector<TabEntry>& tabs);
std::vector<std::string> list_tab_labels(const std::vector<TabEntry>& tabs);
std::vector<TabInfo> build_tab_infos(const std::vector<TabEntry>& tabs,
                                     const std::optional<std::string>& active_tab_id);

}  // namespace kiv
