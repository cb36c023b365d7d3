// The JSON form of the chrome page's view of a tab (`TabInfo`), and the announcement of a new
// tab through the host.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "host/app.hpp"
#include "host/error.hpp"
#include "tab_manager/tab_entry.hpp"

namespace kiv {

// The JSON object of one tab, members in the order the chrome page expects.
nlohmann::ordered_json write_tab_info_json(const TabInfo& info);
// A JSON array of tabs in strip order; an empty list is the empty array.
nlohmann::ordered_json write_tab_infos_json(const std::vector<TabInfo>& infos);

host::Status emit_tab_created(const host::AppHandle& app, const TabInfo& info);

}  // namespace kiv
