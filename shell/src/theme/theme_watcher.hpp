// The watcher thread "kiv-theme-watcher": every 300 ms it probes the active tab's page, so
// the chrome theme follows pages that cannot push their theme themselves.
#pragma once

#include "host/app.hpp"

namespace kiv {

inline constexpr char THEME_WATCHER_THREAD_NAME[] = "kiv-theme-watcher";
inline constexpr unsigned THEME_WATCHER_PERIOD_NS = 300'000'000;

// A thread that cannot be started is skipped without a message.
void start_theme_watcher(host::AppHandle app);
[[noreturn]] void theme_watcher_loop(const host::AppHandle& app);
// One pass of the loop after its sleep: probe the active tab, when there is one.
void theme_watcher_pass(const host::AppHandle& app);

}  // namespace kiv
