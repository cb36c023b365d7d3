// The handlers each tab web view gets: the page's title and load state flow into the tab's
// record as "tab:updated", and a page's request for a new window becomes a new tab.
#pragma once

#include <string>

#include "host/webview.hpp"
#include "page_policy/new_window_budget.hpp"

namespace kiv {

// Installed by `create_tab` with the tab's id and a copy of the application handle.
void on_tab_title_changed(const host::AppHandle& app, const std::string& tab_id,
                          const host::Webview& webview, std::string title);
void on_tab_page_load(const host::AppHandle& app, const std::string& tab_id,
                      const host::Webview& webview, const host::PageLoadEvent& event);
// Always denies the native window. A web address within the page's budget opens as a new,
// active tab instead; any other address, and a request past the budget, opens nothing and is
// reported on standard error.
host::NewWindowResponse on_new_window(const host::AppHandle& app, NewWindowBudget& budget,
                                      const host::Url& url,
                                      const host::NewWindowFeatures& features);
// `on_new_window` with a budget of the tab's own.
host::NewWindowHandler new_window_handler(const host::AppHandle& app);

}  // namespace kiv
