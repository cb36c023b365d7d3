// Facilities inside the host: the record behind `Plugin`, through which a facility hands itself
// to the core (its name, the page scripts it adds, how it is made), and how it answers the
// `plugin:<facility>|<command>` calls addressed to it. Every facility folder includes this.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
    // The program is about to start again in this process's place (main thread): let go of what
    // the new instance must find free, such as the single-instance lock.
    virtual void before_restart() {}
};

struct FacilityFactory {
    std::string name;  // the facility's name in command keys, e.g. "opener"
    // Scripts the facility adds to the start of every page of every web view, after the
    // context's page API scripts, in registration order.
    std::vector<std::string_view> page_scripts;
    // Called once by `build_application`, in registration order, before anything runs.
    std::function<Result<std::unique_ptr<Facility>>(const AppHandle& app)> create;
};

Plugin make_plugin(FacilityFactory factory);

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
