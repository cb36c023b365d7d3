// Opening a page's new-window request as a new tab, off the main thread, since creating the
// tab's web view needs the main thread that delivered the request.
#pragma once

#include <string>

#include "base/expected.hpp"
#include "host/app.hpp"
#include "tab_manager/tab_info.hpp"

namespace kiv {

void new_window_tab_task(host::AppHandle app, std::string url);
Expected<TabInfo> new_window_tab_job(const host::AppHandle& app, std::string url);

}  // namespace kiv
