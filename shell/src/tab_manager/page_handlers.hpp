// The handlers each tab web view gets: the page's title and load state flow into the tab's
// record as "tab:updated", and a page's request for a new window becomes a new tab.
#pragma once

#include <string>

#include "host/webview.hpp"

namespace kiv {

class TabManager;

// Installed by `create_tab` with the tab's id and a copy of the application handle.
void on_tab_title_changed(const host::AppHandle& app, const std::string& tab_id,
                          const host::Webview& webview, std::string title);
void on_tab_page_load(const host::AppHandle& app, const std::string& tab_id,
                      const host::Webview& webview, const host::PageLoadEvent& event);
// Always denies the native window; the address opens as a new, active tab instead.
host::NewWindowResponse on_new_window(const host::AppHandle& app, const host::Url& url,
                                      const host::NewWindowFeatures& features);

// Both emit "tab:updated" while still holding the tab lock, and nothing for an unknown id.
void set_tab_title(TabManager& manager, const std::string& id, std::string title);
void update_tab_load_state(TabManager& manager, const std::string& id, bool loading,
                           std::string url);

}  // namespace kiv
