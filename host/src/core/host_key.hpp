// The host's own key to its handles' internals.
#pragma once

#include "host/host_key.hpp"

namespace host::detail {

struct HostKeyMaker {
    static constexpr HostKey make() { return HostKey(); }
};

inline constexpr HostKey host_key = HostKeyMaker::make();

}  // namespace host::detail
