// The shell's side of page calls: a command call with its JSON arguments, typed argument
// reads with the host's invalid-argument error, the "app" and "state" arguments, and the
// one answer each call gets.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/app.hpp"
#include "host/error.hpp"
#include "host/host_key.hpp"

namespace host {

namespace detail {
struct CallState;
}

// A reply: the JSON text of the value (compact), or a host error, whose display text the page
// receives as a JSON string and its call fails with.
using CommandResult = Result<std::string>;

class CommandCall {
  public:
    explicit CommandCall(std::shared_ptr<detail::CallState> state) : state_(std::move(state)) {}
    const std::string& name() const;
    const nlohmann::json& arguments() const;  // always a JSON object
    const std::string& webview_label() const;
    const std::string& window_label() const;
    const AppHandle& app() const;
    bool answered() const;
    const std::shared_ptr<detail::CallState>& state(detail::HostKey) const { return state_; }

  private:
    std::shared_ptr<detail::CallState> state_;
};

// Answers the call; only the first answer counts, later ones are ignored.
void respond_to_command(const CommandCall& call, CommandResult result);

// Reads one argument by key. Supported kinds:
//   std::string                 a JSON string
//   std::optional<std::string>  absent or null: none; a JSON string: that text
//   std::uint64_t               a JSON number written as an integer from 0 to 2^64-1
// Anything else is the host's InvalidArgument error, naming the command and the key.
template <class T>
Result<T> read_command_argument(const CommandCall& call, std::string_view key);
template <>
Result<std::string> read_command_argument<std::string>(const CommandCall& call,
                                                       std::string_view key);
template <>
Result<std::optional<std::string>> read_command_argument<std::optional<std::string>>(
    const CommandCall& call, std::string_view key);
template <>
Result<std::uint64_t> read_command_argument<std::uint64_t>(const CommandCall& call,
                                                           std::string_view key);

// The "app" argument: always available.
AppHandle command_app_handle(const CommandCall& call);

namespace detail {
Error missing_state_error(const CommandCall& call, std::string_view type_name);
}

// The "state" argument: the stored record of type T, or the host's MissingState error.
template <class T>
Result<std::shared_ptr<T>> command_managed_state(const CommandCall& call) {
    auto state = lookup_managed_state<T>(call.app());
    if (!state)
        return std::unexpected(detail::missing_state_error(call, typeid(T).name()));
    return state;
}

}  // namespace host
