// The tab registry: the ordered tabs of the main window and the active tab's id, kept by a
// `TabModel` behind one lock, and the operations that carry its decisions out through the host.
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
// - `view_lock` makes the operations that change which tab is shown (create, activate, close)
//   run one at a time, from their decision to their last show and hide request, so the shown
//   web view always ends as the active tab's. Its holder may wait for the main thread; the main
//   thread never takes it.
// - `tab_lock` guards the model. It is not re-entrant, is never held together with the theme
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

    // The page handlers' changes of one tab, announced by "tab:updated" under the tab lock.
    void record_title(const std::string& id, std::string title);
    void record_load_state(const std::string& id, bool loading, std::string url);

    // Tab operations; none of them runs on the main thread except `move_tab`.
    Expected<TabInfo> create_tab(std::optional<std::string> url);
    Expected<TabInfo> activate_tab(const std::string& id);
    Expected<std::optional<TabInfo>> close_tab(const std::string& id);
    Expected<std::vector<TabInfo>> move_tab(const std::string& id, std::uint64_t new_index);

    // Navigation of the active tab's page.
    Expected<void> go_back();
    Expected<void> go_forward();
    Expected<void> reload_tab();
    Expected<void> go_home();

  private:
    Expected<TabEntry> open_tab_webview(const std::string& address, const host::Url& url);
    // Shows one tab's web view and hides the others; `closing`, the view of a tab just closed,
    // goes after them.
    void show_only(const ViewSwitch& views, const std::string* closing = nullptr);
    void close_webview_of(const std::string& label);

    std::mutex view_lock_;
    std::mutex tab_lock_;
    TabModel model_;  // guarded by tab_lock_
};

}  // namespace kiv
