// The hand-over's wire form, and the launch this process would hand over.
#include "facilities/single_instance/hand_over.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace host::facilities {

namespace {

constexpr std::string_view MAGIC = "kiv-hand-over-1";

}  // namespace

// Lays out MAGIC, cwd, then each argument, each followed by a NUL; cwd "/x" with args {"a"} gives
// MAGIC, NUL, "/x", NUL, "a", NUL.
std::string encode_hand_over(const HandOver& hand_over) {
    std::string out(MAGIC);
    out += '\0';
    out += hand_over.cwd;
    out += '\0';
    for (const auto& arg : hand_over.args) {
        out += arg;
        out += '\0';
    }
    return out;
}

std::optional<HandOver> decode_hand_over(std::string_view bytes) {
    std::vector<std::string> fields;
    while (!bytes.empty()) {
        const auto end = bytes.find('\0');
        // Every field, the last included, must end in a NUL, so bytes cut off mid-field are
        // refused rather than read short.
        if (end == std::string_view::npos)
            return std::nullopt;  // the last field is cut short
        fields.emplace_back(bytes.substr(0, end));
        bytes.remove_prefix(end + 1);
    }
    // Only MAGIC and cwd are required; a hand-over with no arguments decodes to empty args.
    if (fields.size() < 2 || fields[0] != MAGIC)
        return std::nullopt;
    HandOver hand_over;
    hand_over.cwd = std::move(fields[1]);
    hand_over.args.assign(std::make_move_iterator(fields.begin() + 2),
                          std::make_move_iterator(fields.end()));
    return hand_over;
}

HandOver current_launch() {
    HandOver launch;
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(cmdline)),
                            std::istreambuf_iterator<char>());
    std::string_view rest(bytes);
    // An unreadable cmdline leaves args empty, which exec_current_executable reports as an error.
    while (!rest.empty()) {
        const auto end = rest.find('\0');
        launch.args.emplace_back(rest.substr(0, end));
        // A final argument without a trailing NUL is kept whole, since substr with npos takes the
        // rest.
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    std::error_code ec;
    // On failure the error_code overload yields an empty path, so cwd becomes "" instead of
    // throwing.
    launch.cwd = std::filesystem::current_path(ec).string();
    return launch;
}

}  // namespace host::facilities
