// An application on the sim with the updater facility, a main window for page calls, and the
// given "updater" settings (none: the facility is not configured).
#pragma once

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "host/host.hpp"
#include "host/sim.hpp"

namespace kiv::test {

inline std::unique_ptr<host::sim::TestApp> start_updater_app(
    const std::optional<nlohmann::ordered_json>& settings) {
    auto builder = host::create_application_builder();
    host::register_plugin(builder, host::init_updater_plugin());
    host::set_setup_step(builder, [](const host::AppHandle& app) -> host::Status {
        auto window = host::create_webview_window(
            app, host::WindowConfig{"main", "index.html", "Test", {800, 600}, true, false});
        if (!window)
            return std::unexpected(window.error());
        return {};
    });
    host::AppContext context = host::sim::make_test_context();
    if (settings)
        context.config.plugins["updater"] = *settings;
    return std::make_unique<host::sim::TestApp>(std::move(builder), std::move(context));
}

}  // namespace kiv::test
