/*
 * Builds the application builder with everything the shell registers before the host runs. It
 * registers four plugins and a set-up step that turns set-up's result into the host's status. It
 * also installs the shared window-event handler and the command dispatcher.
 */
#include "program/shell_builder.hpp"

#include "commands/dispatcher.hpp"
#include "main_window/window_events.hpp"
#include "program/run_events.hpp"
#include "program/setup.hpp"

namespace kiv {

host::ApplicationBuilder create_shell_builder() {
    host::ApplicationBuilder builder = host::create_application_builder();
    // No configuration key switches a facility: the program is always a single instance.
    host::register_plugin(builder, host::init_link_opener_plugin(true));
    host::register_plugin(builder, host::init_single_instance_plugin(on_second_launch));
    host::register_plugin(builder, host::init_updater_plugin());
    host::register_plugin(builder, host::init_process_plugin());
    host::set_setup_step(
        builder, [](const host::AppHandle& app) { return to_host_status(setup_shell(app)); });
    host::set_window_event_handler(builder, on_app_window_event);
    host::set_command_handler(builder, dispatch_command);
    return builder;
}

}  // namespace kiv
