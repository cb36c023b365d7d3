// The two scripts the shell runs in hosted pages: the observer that pushes each change of the
// page's theme through `set_app_theme`, and the probe expression that reads it on demand.
#pragma once

namespace kiv {

// Installs itself at most once per document (guard `__KIV_THEME_OBSERVER__`) and sends
// nothing when installed: the probe that follows the injection reports the first theme.
extern const char THEME_OBSERVER_SCRIPT[];
// An expression whose value is "dark" or "light"; "light" whenever the page cannot tell.
extern const char THEME_PROBE_SCRIPT[];

}  // namespace kiv
