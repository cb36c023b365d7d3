// The tab operations: opening, switching and closing tabs in their web views below the chrome,
// and navigating the active tab's page. Each takes its decision from the registry, then carries
// it out through the host with the tab lock free.
#pragma once

#include <optional>
#include <string>

#include "base/expected.hpp"
#include "tab_manager/tab_manager.hpp"

namespace kiv {

// Opens the address (the configured home without one) in a new web view as the last, active
// tab. Never on the main thread, whose answers it waits for.
Expected<TabInfo> create_tab(TabManager& tabs, std::optional<std::string> url);
// Carries an activation out: shows the tab's web view, then hides every other and closes
// `closing` (the view of a tab just closed), lays the chrome bar out and asks the newly shown
// page for its theme. Missing web views are skipped and a failed request leaves the others to
// run.
void switch_to_tab(TabManager& tabs, const Activation& activation,
                   const std::string* closing = nullptr);
Expected<TabInfo> activate_tab(TabManager& tabs, const std::string& id);
// The tab active afterwards, or none while no tab was active; closing the last tab opens a
// home tab in its place.
Expected<std::optional<TabInfo>> close_tab(TabManager& tabs, const std::string& id);

// Navigation of the active tab's page; main thread.
Expected<void> go_back(TabManager& tabs);
Expected<void> go_forward(TabManager& tabs);
Expected<void> reload_tab(TabManager& tabs);
Expected<void> go_home(TabManager& tabs);

}  // namespace kiv
