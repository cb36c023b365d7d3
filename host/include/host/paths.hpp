// The platform's folders that the shell places its files by.
#pragma once

#include <filesystem>
#include <optional>

namespace host {

// The folder of the running program's executable; none when the system cannot tell.
std::optional<std::filesystem::path> executable_folder();
// The user's own configuration folder (the XDG one on Linux, the roaming application data
// folder on Windows); none when it cannot be found.
std::optional<std::filesystem::path> user_config_folder();

}  // namespace host
