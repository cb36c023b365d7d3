/*
 * Reads the tab registry under the tab lock: the active tab's full info, the active tab's label,
 * and any tab's label by id. Each reader takes `tab_lock` itself and finds the entry in `tabs` by
 * a linear search on its id.
 */
#include <algorithm>
#include <utility>

#include "lib/error_texts.hpp"
#include "tab_manager/tab_manager.hpp"

namespace kiv {

TabManager::TabManager(host::AppHandle app, AppConfig config)
    : app_handle(std::move(app)), config(std::move(config)) {}

// Gives the position of the first entry whose id matches, or nullopt when none does; with
// duplicate ids the earlier entry wins. Example: ids {a, b, c} and "b" give 1.
std::optional<std::size_t> find_tab_index(const std::vector<TabEntry>& tabs,
                                          const std::string& id) {
    auto it = std::find_if(tabs.begin(), tabs.end(), [&](const TabEntry& e) { return e.id == id; });
    if (it == tabs.end())
        return std::nullopt;
    return static_cast<std::size_t>(it - tabs.begin());
}

std::optional<TabInfo> TabManager::get_active_tab() {
    std::lock_guard lock(tab_lock);
    if (!active_tab_id)
        return std::nullopt;
    // An active id whose entry is gone yields no tab here rather than an error.
    auto index = find_tab_index(tabs, *active_tab_id);
    if (!index)
        return std::nullopt;
    return make_tab_info(tabs[*index], active_tab_id);
}

// Keeps the two failures apart: no active id gives NO_ACTIVE_TAB, and an active id with no
// matching entry gives ACTIVE_TAB_NOT_FOUND.
Expected<std::string> TabManager::active_tab_label() {
    std::lock_guard lock(tab_lock);
    if (!active_tab_id)
        return fail(NO_ACTIVE_TAB);
    auto index = find_tab_index(tabs, *active_tab_id);
    if (!index)
        return fail(ACTIVE_TAB_NOT_FOUND);
    return tabs[*index].label;
}

std::optional<std::string> TabManager::tab_label(const std::string& id) {
    std::lock_guard lock(tab_lock);
    auto index = find_tab_index(tabs, id);
    if (!index)
        return std::nullopt;
    return tabs[*index].label;
}

}  // namespace kiv
