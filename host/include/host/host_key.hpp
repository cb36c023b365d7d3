// The key to the host handles' accessors of the host's internals. Only the host can make one, so
// code outside it that reaches for a handle's internals does not compile.
#pragma once

namespace host::detail {

// Defined inside the host only.
struct HostKeyMaker;

class HostKey {
    HostKey() = default;
    friend struct HostKeyMaker;
};

}  // namespace host::detail
