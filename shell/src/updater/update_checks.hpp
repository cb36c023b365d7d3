// The shell's update checks: one at start-up, and one each time the tray asks; both ask the
// update service and announce a newer release to the chrome page.
#pragma once

#include <string_view>

#include "base/expected.hpp"
#include "host/app.hpp"

namespace kiv {

inline constexpr std::string_view UPDATE_AVAILABLE_EVENT = "update:available";
inline constexpr std::string_view STARTUP_CHECK_FAILED_PREFIX = "[updater] startup check failed: ";
inline constexpr std::string_view MANUAL_CHECK_FAILED_PREFIX = "[updater] manual check failed: ";

// Start `startup_update_check` / `manual_update_check` on the runtime's pool for blocking
// work and let go of them, so that no worker of the fixed pool waits on the network.
void spawn_startup_update_check(host::AppHandle app);
void spawn_manual_update_check(host::AppHandle app);
// Waits 5 seconds (holding its thread), then checks without installing.
void startup_update_check(const host::AppHandle& app);
// Checks and, when there is an update, downloads, verifies and installs it at once.
void manual_update_check(const host::AppHandle& app);
// One check: announces a newer release with "update:available"; with `install`, then installs
// it and restarts. The error is the update service's display text.
Expected<void> run_update_check(const host::AppHandle& app, bool install);

}  // namespace kiv
