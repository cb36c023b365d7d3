// Loading config.toml from its two places, and the one write the shell makes to it: the
// window size. Neither reports a failure; each falls back silently.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "config/config_fs.hpp"

namespace kiv {

// The candidate files in the order they are tried: beside the executable, then in the
// per-user folder "KIV Desktop" under the roaming folder. Unknown folders are left out.
std::vector<std::filesystem::path> config_paths();
std::vector<std::filesystem::path> config_paths(ConfigFs& fs);

// The record of the first candidate that can be read, parsed and converted; otherwise the
// defaults, after writing the default text to the per-user file where nothing stands yet.
// Candidates that are no regular file or too large are not read, and values no window can
// take are replaced by their defaults; each gives one line to `report` (standard error).
AppConfig load_config();
AppConfig load_config(ConfigFs& fs);
AppConfig load_config(ConfigFs& fs, const std::function<void(const std::string&)>& report);

// Reads the configuration again and, while its remember_size is on, rewrites the file with the
// new size. A file that could not be used is never overwritten, nor a size no window can have
// saved.
void save_window_size(double width, double height);
void save_window_size(ConfigFs& fs, double width, double height);

// Removes what saves that were killed midway left beside the candidate files: their
// temporaries, and nothing else. For the start, before any save of this process runs.
void remove_stale_save_files();
void remove_stale_save_files(ConfigFs& fs);

}  // namespace kiv
