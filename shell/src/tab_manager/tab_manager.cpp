#include <utility>

#include "host/data.hpp"
#include "tab_manager/tab_events.hpp"
#include "tab_manager/tab_manager.hpp"

namespace kiv {

TabManager::TabManager(host::AppHandle app, AppConfig config)
    : app_handle(std::move(app)), config(std::move(config)) {}

std::optional<TabInfo> TabManager::get_active_tab() {
    std::lock_guard lock(tab_lock_);
    return model_.active_info();
}

Expected<std::string> TabManager::active_tab_label() {
    std::lock_guard lock(tab_lock_);
    return model_.active_label();
}

std::optional<std::string> TabManager::tab_label(const std::string& id) {
    std::lock_guard lock(tab_lock_);
    return model_.label_of(id);
}

std::vector<std::string> TabManager::tab_labels() {
    std::lock_guard lock(tab_lock_);
    return model_.labels();
}

std::vector<TabInfo> TabManager::tab_infos() {
    std::lock_guard lock(tab_lock_);
    return model_.infos();
}

namespace {

// Emitted while the tab lock is held, so that two updates of the same tab reach the chrome
// page in the order they were made.
void announce_update(const host::AppHandle& app, const std::optional<TabInfo>& info) {
    if (info)
        (void)host::emit_event_to_all(app, TAB_UPDATED_EVENT,
                                      host::serialize_json(write_tab_info_json(*info)));
}

}  // namespace

void TabManager::record_title(const std::string& id, std::string title) {
    std::lock_guard lock(tab_lock_);
    announce_update(app_handle, model_.set_title(id, std::move(title)));
}

void TabManager::record_load_state(const std::string& id, bool loading, std::string url) {
    std::lock_guard lock(tab_lock_);
    announce_update(app_handle, model_.set_load_state(id, loading, std::move(url)));
}

}  // namespace kiv
