// The shell's result type: a value or an error text, never an exception across modules, and
// KIV_TRY, the one way a failure is passed on. Host failures become their display text here,
// and the shell's texts become host errors where the host carries them on (a reply, set-up).
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "host/error.hpp"

namespace kiv {

template <class T>
using Expected = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
    return std::unexpected(std::move(text));
}

inline std::unexpected<std::string> host_failure(const host::Error& error) {
    return std::unexpected(host::describe_host_error(error));
}

// The shell's error text as a host error, its text unchanged: the host shows a message as it is.
inline std::unexpected<host::Error> shell_failure(std::string text) {
    return host::host_error(host::ErrorKind::Failed, std::move(text));
}

// A step of the shell that the host runs (its set-up), as the host's status.
inline host::Status to_host_status(Expected<void> result) {
    if (!result)
        return shell_failure(std::move(result).error());
    return {};
}

namespace detail {

// The failure of a result, the shell's or the host's, as the shell's error text.
inline std::unexpected<std::string> pass_on(std::string text) {
    return fail(std::move(text));
}
inline std::unexpected<std::string> pass_on(const host::Error& error) {
    return host_failure(error);
}

}  // namespace detail
}  // namespace kiv

// KIV_TRY(result): the value of a result (an `Expected` or a host result); on a failure the
// enclosing function returns it at once as its own error text. A statement expression, which
// GCC and Clang both take; `__extension__` keeps -Wpedantic quiet about it.
#define KIV_TRY(result)                                                       \
    __extension__({                                                           \
        auto&& kiv_try_result = (result);                                     \
        if (!kiv_try_result)                                                  \
            return ::kiv::detail::pass_on(std::move(kiv_try_result).error()); \
        ::host::detail::take_value(std::move(kiv_try_result));                \
    })
