// The single-instance facility: at build it claims the instance of the application's identifier,
// or hands this launch to the instance that runs and ends the process; the running instance's
// listener brings every later launch to the program's handler on the main thread.
#include "core/app_core.hpp"
#include "facilities/single_instance/instance_claim.hpp"
#include "host/process.hpp"

namespace host {

namespace detail {
namespace {

class SingleInstanceFacility final : public Facility {
  public:
    bool handle_command(const CommandCall&, std::string_view) override { return false; }
    // The new instance must find the lock free, or it would hand over to this ending one.
    void before_restart() override { server_.reset(); }

    // The claim itself, as the backend carries it out.
    Status claim(AppCore& core) {
        const std::string folder = HOST_TRY(facilities::instance_folder());
        const auto paths =
            HOST_TRY(facilities::instance_paths_in(folder, core.context.config.identifier));
        auto claim =
            HOST_TRY(facilities::claim_single_instance(paths, facilities::current_launch()));
        if (!claim.server)
            exit_process(0);  // handed over: this launch is done
        server_ = std::move(claim.server);
        // The listener stops before the facility, and so the core, goes; a hand-over posted to
        // a loop that has ended is dropped unrun.
        return server_->start(
            [&core](facilities::HandOver launch) {
                (void)core.backend->post([&core, launch = std::move(launch)]() mutable {
                    notify_second_launch(core, std::move(launch.args), std::move(launch.cwd));
                });
            },
            [](const std::string& warning) { print_to_stderr(warning); });
    }

  private:
    std::unique_ptr<facilities::InstanceServer> server_;
};

}  // namespace
}  // namespace detail

Plugin init_single_instance_plugin(SecondLaunchHandler on_second_launch) {
    return detail::make_plugin(
        {.name = "single-instance",
         .page_scripts = {},
         .create = [handler = std::move(on_second_launch)](
                       const AppHandle& app) -> Result<std::unique_ptr<detail::Facility>> {
             detail::AppCore& core = app.core(detail::host_key);
             core.second_launch = handler;
             auto facility = std::make_unique<detail::SingleInstanceFacility>();
             Status claimed = core.backend->run_facility_effect(
                 {"single-instance", core.context.config.identifier,
                  [&] { return facility->claim(core); }});
             if (!claimed)
                 return std::unexpected(claimed.error());
             return std::unique_ptr<detail::Facility>(std::move(facility));
         }});
}

}  // namespace host
