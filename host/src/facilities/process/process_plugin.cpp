// The process facility: pages ask to end the program (an exit request, which the program may
// veto) or to restart it (which no veto stops). The restart itself is relaunch.cpp.
#include <limits>

#include "core/app_core.hpp"

namespace host {

namespace detail {
namespace {

// The exit status as a page may give it: a whole number that fits an int.
std::optional<int> exit_code_of(const nlohmann::json& args) {
    const auto it = args.find("code");
    if (it != args.end() && it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
            return static_cast<int>(value);
    } else if (it != args.end() && it->is_number_integer()) {
        const auto value = it->get<std::int64_t>();
        if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
            return static_cast<int>(value);
    }
    return std::nullopt;
}

void exit_program(const CommandCall& call) {
    const std::optional<int> code = exit_code_of(call.arguments());
    if (!code) {
        respond_to_command(call, host_error(ErrorKind::InvalidArgument,
                                            "invalid args `code` for command `" + call.name() +
                                                "`: expected a 32-bit whole number"));
        return;
    }
    // The host's restart code would pass the exit veto and restart the program: only the
    // restart command may ask for that.
    if (*code == RESTART_EXIT_CODE) {
        respond_to_command(
            call, host_error(ErrorKind::InvalidArgument,
                             "invalid args `code` for command `" + call.name() +
                                 "`: " + std::to_string(RESTART_EXIT_CODE) +
                                 " is the host's restart code; use plugin:process|restart"));
        return;
    }
    // Answered first: when the request goes through, the loop ends and the page with it.
    respond_to_command(call, std::string("null"));
    call.app().core(detail::host_key).request_exit(*code);
}

void restart_program(const CommandCall& call) {
    respond_to_command(call, std::string("null"));
    call.app().core(detail::host_key).request_exit(RESTART_EXIT_CODE);
}

}  // namespace
}  // namespace detail

Plugin init_process_plugin() {
    return detail::make_plugin(
        {.name = "process",
         .page_scripts = {},
         .create = [](const AppHandle&) -> Result<std::unique_ptr<detail::Facility>> {
             auto facility = std::make_unique<detail::CommandTableFacility>();
             facility->add("exit", detail::exit_program);
             facility->add("restart", detail::restart_program);
             return std::unique_ptr<detail::Facility>(std::move(facility));
         }});
}

}  // namespace host
