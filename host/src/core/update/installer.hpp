// Starting a verified update package as this machine installs it: the package is an installer
// program, written to a private temporary folder and started detached from this process.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/error.hpp"

namespace host::detail {

// Writes the package as `file_name` into a fresh folder of mode 0700 under the system's
// temporary folder, makes it executable and starts it with `arguments` in a session of its
// own, without a shell. Returns once the program runs; nothing is left started on failure.
Status start_installer(std::span<const std::uint8_t> package, std::string_view file_name,
                       const std::vector<std::string>& arguments);

// A file name for the package taken from the last segment of its address when that is a plain
// name, "installer" otherwise.
std::string installer_file_name(std::string_view url);

}  // namespace host::detail
