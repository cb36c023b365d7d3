// Asking a tab's page for its theme: the observer injected after a finished load, and the
// probe whose result, read on the main thread, may change the chrome theme.
#pragma once

#include <string>

#include "host/app.hpp"

namespace kiv {

void inject_theme_observer(const std::string& label, const host::AppHandle& app);
// Only posts the evaluation; never waits for its value.
void probe_tab_theme(const host::AppHandle& app, const std::string& label);
void on_theme_probe_result(const host::AppHandle& app, const std::string& result);

}  // namespace kiv
