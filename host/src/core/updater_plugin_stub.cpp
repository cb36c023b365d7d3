// Stand-in for the update service while it is not part of the build: its page commands answer
// that they are not supported.
#include "core/facility.hpp"

namespace host {

namespace {
class UpdaterStub : public detail::Facility {
public:
    bool handle_command(const CommandCall& call, std::string_view) override {
        respond_to_command(call, std::unexpected("command " + call.name() +
                                                 " is not supported: the update service is not part of this build"));
        return true;
    }
};
}  // namespace

Plugin init_updater_plugin() {
    return detail::make_plugin("updater", [](const AppHandle&) -> Result<std::unique_ptr<detail::Facility>> {
        return std::unique_ptr<detail::Facility>(std::make_unique<UpdaterStub>());
    });
}

}  // namespace host
