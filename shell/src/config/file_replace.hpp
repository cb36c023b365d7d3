// Replaces a file's whole content so that it is never seen truncated, empty or half written,
// even when the program dies or a step fails in the middle.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "config/config_fs.hpp"

namespace kiv {

// Writes `bytes` to a new file beside the file that `target` names (through any symbolic
// links, which stay as they are), flushes it, and renames it over that file, whose
// permissions it keeps. On any failure the old file stays whole and no temporary is left.
std::expected<void, std::string> replace_file(ConfigFs& fs, const std::filesystem::path& target,
                                              std::string_view bytes);

}  // namespace kiv
