// Replaces a file's whole content so that it is never seen truncated, empty or half written,
// even when the program dies or a step fails in the middle.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "config/config_fs.hpp"

namespace kiv {

// Writes `bytes` to a new file beside the file that `target` names (through any symbolic
// links, which stay as they are), flushes it, and renames it over that file, whose
// permissions it keeps. On any failure the old file stays whole and no temporary is left.
// Where the folder refuses the new file but the file itself may be written, the file is
// written in place instead (truncated, written, flushed), and that is reported once.
Expected<void> replace_file(ConfigFs& fs, const std::filesystem::path& target,
                            std::string_view bytes);

// The name of a temporary file for a replacement of the file `target_name`, with a random
// `suffix` of 8 lower-case hexadecimal digits: ".config.toml.0123abcd.tmp".
std::string temp_file_name(std::string_view target_name, std::string_view suffix);
bool is_temp_file_name(std::string_view name, std::string_view target_name);

// Removes the temporaries that replacements of the file `target` names left behind when the
// program was killed in the middle, and no other file.
void remove_stale_temp_files(ConfigFs& fs, const std::filesystem::path& target);

}  // namespace kiv
