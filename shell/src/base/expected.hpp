// The shell's result type: a value or an error text, never an exception across modules.
// Host failures become their display text at the boundary where the shell meets them.
#pragma once

#include <expected>
#include <string>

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

}  // namespace kiv
