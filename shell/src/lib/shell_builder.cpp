/*
 * Builds the host application for the shell. It registers four plugins, sets setup_shell as the
 * step that runs once the event loop is ready, and routes window events and commands to their
 * handlers.
 */
#include "lib/shell_builder.hpp"

#include "commands/dispatcher.hpp"
#include "lib/run_events.hpp"
#include "lib/setup.hpp"
#include "lib/window_events.hpp"

namespace kiv {

host::ApplicationBuilder create_shell_builder() {
    host::ApplicationBuilder builder = host::create_application_builder();
    // No configuration key switches a facility: the program is always a single instance.
    host::register_plugin(builder, host::init_link_opener_plugin(true));
    // A second launch is handed to on_second_launch.
    host::register_plugin(builder, host::init_single_instance_plugin(on_second_launch));
    host::register_plugin(builder, host::init_updater_plugin());
    host::register_plugin(builder, host::init_process_plugin());
    host::set_setup_step(builder, setup_shell);
    host::set_window_event_handler(builder, on_app_window_event);
    host::set_command_handler(builder, dispatch_command);
    return builder;
}

}  // namespace kiv
