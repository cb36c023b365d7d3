/*
 * Callbacks that a tab's web view runs. Title changes and load events update the tab's record
 * through the TabManager. New-window requests are checked and turned into tab creation on a
 * separate task. Each handler looks up ShellState and does nothing when it is absent. After a
 * finished load, the page gets the theme observer and a theme probe.
 */
#include "tab_operations/page_handlers.hpp"

#include <memory>

#include "base/error_texts.hpp"
#include "host/process.hpp"
#include "host/runtime.hpp"
#include "page_policy/view_addresses.hpp"
#include "state/shell_state.hpp"
#include "tab_manager/tab_manager.hpp"
#include "tab_operations/new_window_tab.hpp"
#include "theme/theme_probe.hpp"

namespace kiv {

void on_tab_title_changed(const host::AppHandle& app, const std::string& tab_id,
                          const host::Webview& webview, std::string title) {
    (void)webview;
    auto state = host::lookup_managed_state<ShellState>(app);
    if (!state)
        return;
    state->tab_manager->set_tab_title(tab_id, std::move(title));
}

void on_tab_page_load(const host::AppHandle& app, const std::string& tab_id,
                      const host::Webview& webview, const host::PageLoadEvent& event) {
    (void)webview;
    auto state = host::lookup_managed_state<ShellState>(app);
    if (!state)
        return;
    TabManager& manager = *state->tab_manager;
    // Any event other than Finished marks the tab as loading; the event's address is recorded in
    // both cases.
    bool finished = event.kind == host::PageLoadKind::Finished;
    manager.update_tab_load_state(tab_id, !finished, event.url.str());
    if (!finished)
        return;
    // The tab lock is free again here: the injection and the probe run without it.
    auto label = manager.tab_label(tab_id);
    // A tab closed between the update and this lookup has no label, so nothing is injected or
    // probed.
    if (!label)
        return;
    inject_theme_observer(*label, app);
    probe_tab_theme(app, *label);
}

host::NewWindowResponse on_new_window(const host::AppHandle& app, NewWindowBudget& budget,
                                      const host::Url& url,
                                      const host::NewWindowFeatures& features) {
    (void)features;
    // The refusal check comes before the budget, so a refused address never reaches
    // `admit_or_report`.
    if (auto refused = refuse_new_window_address(url)) {
        host::print_to_stderr("on_new_window: " + *refused);
        return host::NewWindowResponse::deny();
    }
    if (!admit_or_report(budget, std::string("on_new_window: ") + NEW_TAB_LIMIT_REACHED))
        return host::NewWindowResponse::deny();
    // Creation goes to a detached async task because new_window_tab_task blocks while it waits for
    // its worker, and this handler returns its answer to the host at once.
    host::detach_task(host::spawn_async_task(
        [handle = host::clone_app_handle(app), address = url.str()]() mutable {
            new_window_tab_task(std::move(handle), std::move(address));
        }));
    return host::NewWindowResponse::deny();
}

// Each call makes a fresh budget that is shared only by the returned handler's copies, so every
// web view given its own handler counts its requests separately.
host::NewWindowHandler new_window_handler(const host::AppHandle& app) {
    // The host calls it on the main thread only, so the budget needs no lock.
    return [app = host::clone_app_handle(app), budget = std::make_shared<NewWindowBudget>()](
               const host::Url& url, const host::NewWindowFeatures& features) {
        return on_new_window(app, *budget, url, features);
    };
}

}  // namespace kiv
