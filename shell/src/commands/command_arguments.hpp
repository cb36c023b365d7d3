// Reading a command's "state" and page arguments: a failed read answers the call with the
// host's error at once, so a command's body never runs after a failed argument.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "host/command.hpp"
#include "lib/shell_state.hpp"

namespace kiv {

inline void answer_host_error(const host::CommandCall& call, const host::Error& error) {
    host::respond_to_command(call, std::unexpected(host::describe_host_error(error)));
}

// The shared state, or null after the call was answered with the host's missing-state error.
inline std::shared_ptr<ShellState> state_or_answer(const host::CommandCall& call) {
    auto state = host::command_managed_state<ShellState>(call);
    if (!state) {
        answer_host_error(call, state.error());
        return nullptr;
    }
    return std::move(*state);
}

// The argument, or nothing after the call was answered with the host's invalid-argument error.
template <class T>
std::optional<T> argument_or_answer(const host::CommandCall& call, std::string_view key) {
    auto value = host::read_command_argument<T>(call, key);
    if (!value) {
        answer_host_error(call, value.error());
        return std::nullopt;
    }
    return std::move(*value);
}

}  // namespace kiv
