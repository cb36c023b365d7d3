#pragma once
// The port a scheme implies when an address names none: the URL parser drops it from an address,
// and the access rules' patterns treat it as named.
#include <cstdint>
#include <optional>
#include <string_view>

namespace host::detail {

inline std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

}  // namespace host::detail
