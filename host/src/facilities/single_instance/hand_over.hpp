// What a later launch hands to the running instance, and its form on the wire: this process's
// arguments and working directory, a magic word first, every field ended by a NUL byte.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::facilities {

struct HandOver {
    std::vector<std::string> args;
    std::string cwd;
    friend bool operator==(const HandOver&, const HandOver&) = default;
};

// The longest hand-over the running instance reads.
inline constexpr std::size_t MAX_HAND_OVER = std::size_t{1} << 20;
// The byte the running instance answers a hand-over with once its handler has it.
inline constexpr char HAND_OVER_ACK = 'K';

// None of the fields can hold a NUL byte (they come from a command line and a path).
std::string encode_hand_over(const HandOver& hand_over);
std::optional<HandOver> decode_hand_over(std::string_view bytes);

// This process's command line (from /proc/self/cmdline) and working directory.
HandOver current_launch();

}  // namespace host::facilities
