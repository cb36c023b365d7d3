/*
 * Creates the first tab at the configured home address. An asynchronous task hands the work to the
 * blocking pool and waits for it there. On success it schedules a layout of the main window. A
 * failed join or a failed tab creation each becomes one line on standard error.
 */
#include "program/initial_tab.hpp"

#include <string>

#include "host/process.hpp"
#include "host/runtime.hpp"
#include "host/startup_trace.hpp"
#include "main_window/layout.hpp"
#include "tab_manager/tab_manager.hpp"
#include "tab_operations/tab_operations.hpp"

namespace kiv {

void create_initial_tab(const host::AppHandle& app, std::shared_ptr<TabManager> manager) {
    auto job = host::spawn_blocking_task<Expected<TabInfo>>(
        [manager = std::move(manager)] { return initial_tab_job(manager); });
    // Three outcomes: the join itself fails, the job returns an error, or the tab exists and the
    // layout is scheduled.
    auto result = host::await_task_result(std::move(job));
    if (!result) {
        host::print_to_stderr("create_initial_tab join: " +
                              host::describe_host_error(result.error()));
    } else if (!*result) {
        host::print_to_stderr("create_initial_tab: " + result->error());
    } else {
        schedule_layout(app);
    }
}

Expected<TabInfo> initial_tab_job(std::shared_ptr<TabManager> manager) {
    host::trace_startup("first tab: job runs on the blocking pool");
    // A copy, because create_tab takes the address by value while the manager is passed in the
    // same call.
    std::string home_url = manager->config.app.home_url;
    auto created = create_tab(*manager, std::move(home_url));
    host::trace_startup("first tab: created");
    // Drops this job's share of the manager before the result goes back to the awaiting task.
    manager.reset();
    return created;
}

}  // namespace kiv
