// The first tab, opened at `home_url` by a task that set-up starts and never waits for.
#pragma once

#include <memory>

#include "base/expected.hpp"
#include "host/app.hpp"
#include "tab_manager/tab_info.hpp"
#include "tab_manager/tab_manager.hpp"

namespace kiv {

// Runs on an asynchronous-runtime worker; failures become one line on standard error.
void create_initial_tab(const host::AppHandle& app, std::shared_ptr<TabManager> manager);
// Runs on the blocking pool.
Expected<TabInfo> initial_tab_job(std::shared_ptr<TabManager> manager);

}  // namespace kiv
