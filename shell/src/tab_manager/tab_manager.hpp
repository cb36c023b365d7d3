// The tab registry: the ordered tabs of the main window and the active tab's id, kept by a
// `TabModel` behind one lock, each change decided and announced to the chrome page in one hold.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "config/config.hpp"
#include "host/app.hpp"
#include "tab_manager/tab_info.hpp"
#include "tab_manager/tab_model.hpp"

namespace kiv {

// Two locks, taken in this order and never the other way round:
// - the view lock makes the tab operations that change which tab is shown (create, activate,
//   close) run one at a time, from their decision to their last show and hide request, so the
//   shown web view always ends as the active tab's. Its holder may wait for the main thread; the
//   main thread never takes it.
// - the tab lock guards the model. It is not re-entrant, is never held together with the theme
//   lock, nor while waiting for the main thread, since the main thread takes it in the page
//   handlers and the synchronous commands. Every decision and its event are taken in one hold,
//   so the chrome page hears of the changes in the order they were made.
class TabManager {
  public:
    TabManager(host::AppHandle app, AppConfig config);

    const host::AppHandle app_handle;
    const AppConfig config;  // only `home_url` is read

    // Registry reads; each takes the tab lock itself.
    std::optional<TabInfo> get_active_tab();
    Expected<std::string> active_tab_label();
    std::optional<std::string> tab_label(const std::string& id);
    std::vector<std::string> tab_labels();
    std::vector<TabInfo> tab_infos();

    // The page handlers' changes of one tab, announced by "tab:updated" while the tab lock is
    // still held; nothing for an id that names no tab.
    void set_tab_title(const std::string& id, std::string title);
    void update_tab_load_state(const std::string& id, bool loading, std::string url);

    // The view lock, for the tab operations that change which tab is shown.
    [[nodiscard]] std::unique_lock<std::mutex> lock_views();
    // Their decisions, each taken and announced in one hold of the tab lock while the caller
    // holds the view lock; the caller then carries the decision out through the host.
    // "tab:created" for the new tab, which becomes the active one.
    Expected<Activation> record_new_tab(TabEntry entry);
    // "tab:activated".
    Expected<Activation> record_activation(const std::string& id);
    // "tab:closed", then "tab:created" for the replacement or "tab:activated" for the next tab;
    // nothing while the closing waits for a replacement.
    Expected<Closing> record_close(const std::string& id, std::optional<TabEntry> replacement);

    // Moves no web view, so it is the registry's alone: the strip order lives here and in the
    // chrome page. Runs on the main thread.
    Expected<std::vector<TabInfo>> move_tab(const std::string& id, std::uint64_t new_index);

  private:
    std::mutex view_lock_;
    std::mutex tab_lock_;
    TabModel model_;  // guarded by tab_lock_
};

}  // namespace kiv
