// Where the single-instance files live: the session's runtime folder when it is this user's
// alone, or else a folder of the user's own in the home, and the socket and lock inside it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "host/error.hpp"

namespace host::facilities {

struct InstancePaths {
    std::string socket;
    std::string lock;
};

// The socket and lock of `identifier` inside `folder`; an error when the socket's path does not
// fit an AF_UNIX address.
Result<InstancePaths> instance_paths_in(const std::string& folder, std::string_view identifier);

// The folder for the instance files: $XDG_RUNTIME_DIR when it is a folder of this user's that
// others cannot write to (not a link, an absolute path with room for the socket's name), or
// else a folder of the user's own with mode 0700 in the home (created when missing; refused
// when it is a link or someone else's, closed when it is open to others). A runtime folder that
// is set but passed over is told to `on_warning` in one line naming the folder used instead;
// without `on_warning`, that line goes to standard error.
Result<std::string> instance_folder(const std::function<void(std::string)>& on_warning);
Result<std::string> instance_folder();

}  // namespace host::facilities
