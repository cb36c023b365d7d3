/*
 * Implements the TabManager as a locked front to its TabModel. Every read and every change takes
 * tab_lock_ once and asks the model for its result or decision. A change's event is emitted before
 * that same lock is released. Showing, hiding or closing web views is left to the caller, which
 * holds the view lock from lock_views. A failed decision is returned unchanged and announces
 * nothing.
 */
#include "tab_manager/tab_manager.hpp"

#include <utility>

#include "host/data.hpp"
#include "tab_manager/tab_events.hpp"

namespace kiv {
namespace {

// The emission status is discarded: a failed emission does not undo the change already made in the
// model.
void emit_json(const host::AppHandle& app, const char* event,
               const nlohmann::ordered_json& payload) {
    (void)host::emit_event_to_all(app, event, host::serialize_json(payload));
}

// Emitted while the tab lock is held, so that two updates of the same tab reach the chrome
// page in the order they were made.
void announce_update(const host::AppHandle& app, const std::optional<TabInfo>& info) {
    // An empty optional means the id named no tab, so nothing is announced.
    if (info)
        emit_json(app, TAB_UPDATED_EVENT, write_tab_info_json(*info));
}

}  // namespace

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

void TabManager::set_tab_title(const std::string& id, std::string title) {
    std::lock_guard lock(tab_lock_);
    announce_update(app_handle, model_.set_title(id, std::move(title)));
}

void TabManager::update_tab_load_state(const std::string& id, bool loading, std::string url) {
    std::lock_guard lock(tab_lock_);
    announce_update(app_handle, model_.set_load_state(id, loading, std::move(url)));
}

std::unique_lock<std::mutex> TabManager::lock_views() {
    // The lock is handed to the caller so it stays held across the later show and hide requests,
    // and is released when that object goes out of scope.
    return std::unique_lock(view_lock_);
}

Expected<Activation> TabManager::record_new_tab(TabEntry entry) {
    std::lock_guard lock(tab_lock_);
    auto added = model_.add(std::move(entry));
    if (added)
        (void)emit_tab_created(app_handle, added->info);
    return added;
}

Expected<Activation> TabManager::record_activation(const std::string& id) {
    std::lock_guard lock(tab_lock_);
    auto activated = model_.activate(id);
    if (activated)
        emit_json(app_handle, TAB_ACTIVATED_EVENT, write_tab_info_json(activated->info));
    return activated;
}

Expected<Closing> TabManager::record_close(const std::string& id,
                                           std::optional<TabEntry> replacement) {
    std::lock_guard lock(tab_lock_);
    auto closing = model_.close(id, std::move(replacement));
    // A closing that still waits for a replacement changed nothing, so nothing goes out; otherwise
    // "tab:closed" carries just the id as a JSON string, followed by at most one of the two
    // activation events.
    if (closing && !closing->needs_replacement) {
        emit_json(app_handle, TAB_CLOSED_EVENT, nlohmann::ordered_json(id));
        if (closing->replacement)
            (void)emit_tab_created(app_handle, closing->replacement->info);
        else if (closing->next)
            emit_json(app_handle, TAB_ACTIVATED_EVENT, write_tab_info_json(closing->next->info));
    }
    return closing;
}

Expected<std::vector<TabInfo>> TabManager::move_tab(const std::string& id,
                                                    std::uint64_t new_index) {
    std::lock_guard lock(tab_lock_);
    auto moved = KIV_TRY(model_.move(id, new_index));
    // Announced in the same hold, so no other change can reach the chrome page between the
    // move and the list it replaces its own with.
    if (moved.announce)
        emit_json(app_handle, TAB_REORDERED_EVENT, write_tab_infos_json(moved.infos));
    // The strip is moved out of the reordering; for a single tab it is the unchanged list,
    // returned without an event.
    return std::move(moved.infos);
}

}  // namespace kiv
