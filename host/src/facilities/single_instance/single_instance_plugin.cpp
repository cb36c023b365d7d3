// The single-instance facility: the backend hands a second launch over to the running instance,
// which calls the program's handler on its main thread.
#include "core/app_core.hpp"

namespace host {

namespace detail {

void notify_second_launch(AppCore& core, std::vector<std::string> args, std::string cwd) {
    if (core.second_launch)
        core.second_launch(handle_of(core), std::move(args), std::move(cwd));
}

namespace {
class NoCommands : public Facility {
  public:
    bool handle_command(const CommandCall&, std::string_view) override { return false; }
};
}  // namespace

}  // namespace detail

Plugin init_single_instance_plugin(SecondLaunchHandler on_second_launch) {
    return detail::make_plugin(
        "single-instance",
        [handler = std::move(on_second_launch)](
            const AppHandle& app) -> Result<std::unique_ptr<detail::Facility>> {
            detail::AppCore& core = app.core(detail::host_key);
            core.second_launch = handler;
            Status started = core.backend->start_single_instance(core.context.config.identifier);
            if (!started)
                return std::unexpected(started.error());
            return std::unique_ptr<detail::Facility>(std::make_unique<detail::NoCommands>());
        });
}

}  // namespace host
