// A check keeps nothing between runs: a declined or failed update is simply offered again by
// the next one, and two checks may overlap without sharing anything.
#include "updater/update_checks.hpp"

#include <functional>
#include <string>

#include "host/data.hpp"
#include "host/process.hpp"
#include "host/runtime.hpp"
#include "host/updater.hpp"

namespace kiv {

namespace {

void report_failure(std::string_view prefix, const Expected<void>& result) {
    if (!result)
        host::print_to_stderr(std::string(prefix) + result.error());
}

// A check waits on the network for as long as the server lets it: on a worker of the fixed
// pool it would keep the tab commands waiting, so it runs where blocking is expected. Nobody
// waits for its end.
void on_blocking_pool(std::function<void()> check) {
    (void)host::spawn_blocking_task<bool>([check = std::move(check)] {
        check();
        return true;
    });
}

}  // namespace

void spawn_startup_update_check(host::AppHandle app) {
    on_blocking_pool([app = std::move(app)] { startup_update_check(app); });
}

void spawn_manual_update_check(host::AppHandle app) {
    on_blocking_pool([app = std::move(app)] { manual_update_check(app); });
}

void startup_update_check(const host::AppHandle& app) {
    host::sleep_current_thread(5, 0);
    report_failure(STARTUP_CHECK_FAILED_PREFIX, run_update_check(app, false));
}

void manual_update_check(const host::AppHandle& app) {
    report_failure(MANUAL_CHECK_FAILED_PREFIX, run_update_check(app, true));
}

Expected<void> run_update_check(const host::AppHandle& app, bool install) {
    auto updater = KIV_TRY(host::get_updater(app));
    auto update = KIV_TRY(host::check_for_update(updater));
    if (!update)
        return {};

    if (host::is_valid_event_name(UPDATE_AVAILABLE_EVENT))
        (void)host::emit_event_to_all(app, UPDATE_AVAILABLE_EVENT,
                                      host::serialize_json(nlohmann::json(update->version)));
    if (!install)
        return {};

    KIV_TRY(host::download_and_install_update(
        updater, *update, [](std::size_t, std::optional<std::size_t>) {}, [] {}));
    host::restart_application(app);
}

}  // namespace kiv
