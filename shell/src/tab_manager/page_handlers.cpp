/*
 * Connects each tab web view's page events to the tab registry. Title changes and load progress
 * are written into the tab's entry and announced as "tab:updated". A finished load also injects
 * the theme observer and probes the page's theme, and a page's request for a new window becomes a
 * background task that opens the address as a tab. The handlers reach the registry through the
 * application's managed ShellState and drop the event when none is registered.
 */
#include "tab_manager/page_handlers.hpp"

#include <mutex>
#include <optional>

#include "host/data.hpp"
#include "host/runtime.hpp"
#include "lib/shell_state.hpp"
#include "lib/unicode_space.hpp"
#include "tab_manager/new_window_tab.hpp"
#include "tab_manager/tab_events.hpp"
#include "tab_manager/tab_manager.hpp"
#include "theme/theme_probe.hpp"

namespace kiv {
namespace {

// Changes one entry and announces it. The emission happens under the tab lock so that two
// updates of the same tab reach the chrome page in the order they were made.
template <class Change>
void update_entry(TabManager& manager, const std::string& id, Change change) {
    // The active id is read only after the lock is taken, so the active flag in the emitted record
    // agrees with the entry as changed.
    std::lock_guard lock(manager.tab_lock);
    std::optional<std::string> active_id = manager.active_tab_id;
    auto index = find_tab_index(manager.tabs, id);
    if (!index)
        return;
    TabEntry& entry = manager.tabs[*index];
    change(entry);
    TabInfo info = make_tab_info(entry, active_id);
    (void)host::emit_event_to_all(manager.app_handle, TAB_UPDATED_EVENT,
                                  host::serialize_json(write_tab_info_json(info)));
}

}  // namespace

void set_tab_title(TabManager& manager, const std::string& id, std::string title) {
    update_entry(manager, id, [&](TabEntry& entry) {
        // A title that is empty or only Unicode space falls back to the tab's address: a tab at
        // address U that reports the title "  " ends up titled U.
        entry.title = trim_unicode_space(title).empty() ? entry.url : std::move(title);
    });
}

void update_tab_load_state(TabManager& manager, const std::string& id, bool loading,
                           std::string url) {
    update_entry(manager, id, [&](TabEntry& entry) {
        entry.loading = loading;
        // An empty address or about:blank leaves the stored address as it was, so a blank interim
        // load does not wipe the tab's address.
        if (!url.empty() && url != "about:blank")
            entry.url = std::move(url);
    });
}

void on_tab_title_changed(const host::AppHandle& app, const std::string& tab_id,
                          const host::Webview& webview, std::string title) {
    (void)webview;
    auto state = host::lookup_managed_state<ShellState>(app);
    if (!state)
        return;
    set_tab_title(*state->tab_manager, tab_id, std::move(title));
}

void on_tab_page_load(const host::AppHandle& app, const std::string& tab_id,
                      const host::Webview& webview, const host::PageLoadEvent& event) {
    (void)webview;
    auto state = host::lookup_managed_state<ShellState>(app);
    if (!state)
        return;
    TabManager& manager = *state->tab_manager;
    // Any load kind other than Finished counts as still loading, so a Started event sets loading
    // to true.
    bool finished = event.kind == host::PageLoadKind::Finished;
    update_tab_load_state(manager, tab_id, !finished, event.url.str());
    if (!finished)
        return;
    // The tab lock is free again here: the injection and the probe run without it.
    auto label = manager.tab_label(tab_id);
    // An id closed since the event was raised has no label, so neither the theme observer nor the
    // probe runs for it.
    if (!label)
        return;
    inject_theme_observer(*label, app);
    probe_tab_theme(host::clone_app_handle(app), *label);
}

host::NewWindowResponse on_new_window(const host::AppHandle& app, const host::Url& url,
                                      const host::NewWindowFeatures& features) {
    (void)features;
    // The handle is cloned and the address copied into the task, so both outlive this handler; the
    // task is detached and never awaited.
    host::detach_task(host::spawn_async_task(
        [handle = host::clone_app_handle(app), address = url.str()]() mutable {
            new_window_tab_task(std::move(handle), std::move(address));
        }));
    // Denying keeps the host from opening its own window, whatever the requested features say.
    return host::NewWindowResponse::deny();
}

}  // namespace kiv
