#include "updater/update_checks.hpp"

namespace kiv {

// Placeholder until the update service lands: nothing is checked yet.
void spawn_startup_update_check(host::AppHandle app) { (void)app; }
void manual_update_check(host::AppHandle app) { (void)app; }

}  // namespace kiv
