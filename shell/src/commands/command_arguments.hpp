// What a command reads before its body runs, and the one place that reads it and answers: the
// reads go in their listed order, the first that fails answers the call with the host's error,
// and then nothing of the body runs. Otherwise the body's result is the call's one answer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/expected.hpp"
#include "commands/command_replies.hpp"
#include "host/command.hpp"
#include "state/shell_state.hpp"

namespace kiv {

inline void answer_host_error(const host::CommandCall& call, const host::Error& error) {
    host::respond_to_command(call, std::unexpected(error));
}

// Each kind of read: `read` gives the value, or nothing once it has answered the call, and
// `pass` hands the value to the body.

// "app": the application handle, always there.
struct AppArgument {
    static std::optional<host::AppHandle> read(const host::CommandCall& call) {
        return host::command_app_handle(call);
    }
    static host::AppHandle&& pass(host::AppHandle& app) { return std::move(app); }
};

// "state": the shared state, which the host may not hold.
struct StateArgument {
    static std::optional<std::shared_ptr<ShellState>> read(const host::CommandCall& call) {
        auto state = host::command_managed_state<ShellState>(call);
        if (!state) {
            answer_host_error(call, state.error());
            return std::nullopt;
        }
        return std::move(*state);
    }
    static ShellState& pass(const std::shared_ptr<ShellState>& state) { return *state; }
};

// A key written in a template argument.
template <std::size_t N>
struct ArgumentKey {
    char text[N]{};
    consteval ArgumentKey(const char (&key)[N]) { std::copy_n(key, N, text); }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

// A member of the page's argument object, of one of the kinds the host reads.
template <class T, ArgumentKey key>
struct PageArgument {
    static std::optional<T> read(const host::CommandCall& call) {
        auto value = host::read_command_argument<T>(call, key.view());
        if (!value) {
            answer_host_error(call, value.error());
            return std::nullopt;
        }
        return std::move(*value);
    }
    static T&& pass(T& value) { return std::move(value); }
};

// `Reads<A, B>::then<body>` reads A, then B, runs `body(a, b)` and answers with what it gave.
template <class... Kinds>
struct Reads {
    template <auto body>
    static void then(const host::CommandCall& call) {
        Values values;
        if (!read_in_order(call, values, std::index_sequence_for<Kinds...>{}))
            return;
        std::apply([&](auto&... value) { run_and_answer<body>(call, Kinds::pass(*value)...); },
                   values);
    }

  private:
    using Values = std::tuple<decltype(Kinds::read(std::declval<const host::CommandCall&>()))...>;

    // The fold stops at the first read that fails.
    template <std::size_t... I>
    static bool read_in_order(const host::CommandCall& call, Values& values,
                              std::index_sequence<I...>) {
        return ((std::get<I>(values) = Kinds::read(call)).has_value() && ...);
    }

    template <auto body, class... Args>
    static void run_and_answer(const host::CommandCall& call, Args&&... args) {
        using Result = std::invoke_result_t<decltype(body), Args...>;
        if constexpr (std::is_void_v<Result>) {
            body(std::forward<Args>(args)...);
            host::respond_to_command(call, NULL_REPLY);
        } else {
            host::respond_to_command(call, to_command_result(body(std::forward<Args>(args)...)));
        }
    }
};

}  // namespace kiv
