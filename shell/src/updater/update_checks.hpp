// The shell's update checks: one at start-up, and one each time the tray asks; both ask the
// update service and announce a newer release to the chrome page.
#pragma once

#include "host/app.hpp"

namespace kiv {

void spawn_startup_update_check(host::AppHandle app);
void manual_update_check(host::AppHandle app);

}  // namespace kiv
