/*
 * Turns a page's new-window address into a new tab on a blocking worker: the task spawns the job,
 * waits for it, and prints a failed creation on standard error. The job checks the address again,
 * then calls create_tab.
 */
#include "tab_operations/new_window_tab.hpp"

#include "base/error_texts.hpp"
#include "host/process.hpp"
#include "host/runtime.hpp"
#include "page_policy/view_addresses.hpp"
#include "state/shell_state.hpp"
#include "tab_operations/tab_operations.hpp"

namespace kiv {

void new_window_tab_task(host::AppHandle app, std::string url) {
    auto job = host::spawn_blocking_task<Expected<TabInfo>>(
        [app = std::move(app), url = std::move(url)]() mutable {
            return new_window_tab_job(app, url);
        });
    auto result = host::await_task_result(std::move(job));
    // A job that did not run to its end has nothing to report to anyone.
    if (result && !*result)
        host::print_to_stderr("on_new_window create_tab: " + result->error());
}

Expected<TabInfo> new_window_tab_job(const host::AppHandle& app, std::string url) {
    auto state = host::lookup_managed_state<ShellState>(app);
    if (!state)
        return fail(APP_STATE_UNAVAILABLE);
    // The parse and refusal run again here, the same refusal check the page handler applied before
    // scheduling this job.
    const host::Url parsed = KIV_TRY(parse_address(url, INVALID_URL_PREFIX));
    if (auto refused = refuse_new_window_address(parsed))
        return fail(*refused);
    // The unparsed text is passed, so create_tab parses it once more with its own tab address
    // rules.
    return create_tab(*state->tab_manager, std::move(url));
}

}  // namespace kiv
