// Facilities inside the host: the record behind `Plugin`, and how a facility answers the
// `plugin:<facility>|<command>` calls addressed to it. Facility areas (update, ...) include this.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/app.hpp"
#include "host/command.hpp"
#include "host/error.hpp"

namespace host::detail {

// One facility of a built application. Its commands run on the main thread.
class Facility {
  public:
    virtual ~Facility() = default;
    // Handles `plugin:<name>|<command>` (`command` is the part after "|"). Returns false when the
    // command is none of the facility's; the core then answers that it is not supported.
    // A facility keeps no AppHandle of its own (the call carries one): a stored handle would keep
    // the application alive through itself.
    virtual bool handle_command(const CommandCall& call, std::string_view command) = 0;
};

struct FacilityFactory {
    std::string name;  // the facility's name in command keys, e.g. "opener"
    // Called once by `build_application`, in registration order, before anything runs.
    std::function<Result<std::unique_ptr<Facility>>(const AppHandle& app)> create;
};

Plugin make_plugin(std::string name,
                   std::function<Result<std::unique_ptr<Facility>>(const AppHandle& app)> create);

// A facility whose commands are plain functions of the call, by command name.
class CommandTableFacility : public Facility {
  public:
    using Handler = std::function<void(const CommandCall& call)>;
    void add(std::string command, Handler handler);
    bool handle_command(const CommandCall& call, std::string_view command) override;

  private:
    std::vector<std::pair<std::string, Handler>> handlers_;
};

// Answers the call with a JSON value or with the host error's display text.
void respond_with(const CommandCall& call, const Result<nlohmann::json>& result);
// The host's not-supported error for a command key.
Error unsupported_command_error(std::string_view key);

}  // namespace host::detail
