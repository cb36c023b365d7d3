// The run-event callback, which keeps the event loop alive while the program stays in the
// tray, and the hand-over of a second launch to the running instance.
#pragma once

#include <string>
#include <vector>

#include "host/app.hpp"

namespace kiv {

void on_run_event(const host::AppHandle& app, const host::RunEvent& event);
// The second launch's arguments and working directory are dropped: it only brings the
// running instance's main window to the front.
void on_second_launch(const host::AppHandle& app, const std::vector<std::string>& args,
                      const std::string& cwd);

}  // namespace kiv
