// Re-executing the program in place: the new instance keeps the process id, so whoever started
// the program still waits for the same process.
#include "facilities/process/relaunch.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "facilities/single_instance/hand_over.hpp"

namespace host::facilities {

namespace {

// Libraries open files without O_CLOEXEC (WebKit's memory monitors, GLib's pipes); none of them
// may live on in the new instance, where nobody knows them and a child could wait on them.
void close_on_exec_from(int first) {
    if (::syscall(SYS_close_range, first, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        if (fd >= first && fd != own)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ::closedir(dir);
}

}  // namespace

Status exec_current_executable() {
    auto launch = current_launch();
    if (launch.args.empty())
        return host_error(ErrorKind::Failed, "cannot read this process's command line");
    std::vector<char*> argv;
    argv.reserve(launch.args.size() + 1);
    for (auto& arg : launch.args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    close_on_exec_from(3);
    ::execv("/proc/self/exe", argv.data());
    return host_error(ErrorKind::Failed,
                      std::string("cannot restart the program: ") + std::strerror(errno));
}

}  // namespace host::facilities
