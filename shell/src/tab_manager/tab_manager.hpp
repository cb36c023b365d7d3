// The tab registry: the ordered tabs of the main window and the active tab's id behind one
// lock, with the operations that open, switch, close, move and navigate tabs.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "host/app.hpp"
#include "lib/expected.hpp"
#include "tab_manager/tab_entry.hpp"
#include "tab_manager/tab_info.hpp"

namespace kiv {

// Lock rules: `tab_lock` is not re-entrant and is never held together with the theme lock,
// nor while waiting for the main thread, since the main thread takes it in the page handlers
// and the synchronous commands. Tab operations never run on the main thread except `move_tab`
// and the navigation family, which make no request that waits.
class TabManager {
  public:
    TabManager(host::AppHandle app, AppConfig config);

    const host::AppHandle app_handle;
    const AppConfig config;  // only `home_url` is read

    std::mutex tab_lock;
    std::vector<TabEntry> tabs;                // guarded by tab_lock, in strip order
    std::optional<std::string> active_tab_id;  // guarded by tab_lock

    // Registry reads; each takes the tab lock itself.
    std::optional<TabInfo> get_active_tab();
    Expected<std::string> active_tab_label();
    std::optional<std::string> tab_label(const std::string& id);

    // Tab operations.
    Expected<TabInfo> create_tab(std::optional<std::string> url);
    Expected<void> switch_to_tab(const std::string& id);
    Expected<TabInfo> activate_tab(const std::string& id);
    Expected<std::optional<TabInfo>> close_tab(const std::string& id);
    Expected<std::vector<TabInfo>> move_tab(const std::string& id, std::uint64_t new_index);

    // Navigation of the active tab's page.
    Expected<void> go_back();
    Expected<void> go_forward();
    Expected<void> reload_tab();
    Expected<void> go_home();
};

// Index of the entry with this id in `tabs`, or nothing; the caller holds the tab lock.
std::optional<std::size_t> find_tab_index(const std::vector<TabEntry>& tabs, const std::string& id);

}  // namespace kiv
