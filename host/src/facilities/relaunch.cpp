// Re-executing the program in place: the new instance keeps the process id, so whoever started
// the program still waits for the same process.
#include "facilities/relaunch.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "facilities/single_instance.hpp"

namespace host::facilities {

Status exec_current_executable() {
    auto launch = current_launch();
    if (launch.args.empty()) return host_error(ErrorKind::Failed, "cannot read this process's command line");
    std::vector<char*> argv;
    argv.reserve(launch.args.size() + 1);
    for (auto& arg : launch.args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    return host_error(ErrorKind::Failed, std::string("cannot restart the program: ") + std::strerror(errno));
}

}  // namespace host::facilities
