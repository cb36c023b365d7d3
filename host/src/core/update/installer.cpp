// The package is written with O_EXCL into a folder that only this user can enter, so nobody
// can swap the verified bytes between the write and the start.
#include "core/update/installer.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/posix.hpp"

extern char** environ;

namespace host::detail {

namespace {

std::string errno_text(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

class SpawnSetup {
  public:
    SpawnSetup() {
        ok_ = posix_spawnattr_init(&attr_) == 0;
        ok_ = ok_ && posix_spawn_file_actions_init(&actions_) == 0;
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Its own session, so the installer outlives this process and its terminal; a clean signal
    // state, since the runtime's threads may block or ignore signals; and only the standard
    // streams, so it holds none of this instance's files or sockets (such as the
    // single-instance lock) while it replaces the program.
    bool prepare() {
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        return ok_ &&
               posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                    POSIX_SPAWN_SETSIGDEF) == 0 &&
               posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
               posix_spawnattr_setsigdefault(&attr_, &all) == 0 &&
               posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0;
    }
    const posix_spawnattr_t* attr() const { return &attr_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }

  private:
    posix_spawnattr_t attr_{};
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

}  // namespace

std::string installer_file_name(std::string_view url) {
    std::string_view path = url.substr(0, url.find_first_of("?#"));
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const bool plain = !name.empty() && name.front() != '.' && name.size() <= 128 &&
                       std::all_of(name.begin(), name.end(), [](char c) {
                           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                  (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
                       });
    return plain ? std::string(name) : std::string("installer");
}

Status start_installer(std::span<const std::uint8_t> package, std::string_view file_name,
                       const std::vector<std::string>& arguments) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec)
        return host_error(ErrorKind::Io,
                          "no temporary folder for the update package: " + ec.message());
    std::string folder = (base / "kiv-update-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr)
        return host_error(ErrorKind::Io,
                          errno_text("could not create a folder for the update package", errno));
    const std::string program = folder + "/" + std::string(file_name);

    posix::UniqueFd fd(
        ::open(program.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700));
    if (!fd.valid())
        return host_error(ErrorKind::Io,
                          errno_text("could not create the update package file", errno));
    Status written;
    if (const int error = posix::write_all(fd.get(), package); error != 0)
        written =
            host_error(ErrorKind::Io, errno_text("could not write the update package", error));
    // The mode is set on the descriptor, so a umask cannot take the execute bit away.
    if (written && ::fchmod(fd.get(), 0700) != 0)
        written = host_error(ErrorKind::Io,
                             errno_text("could not make the update package executable", errno));
    if (fd.close() != 0 && written)
        written =
            host_error(ErrorKind::Io, errno_text("could not write the update package", errno));
    if (!written) {
        ::unlink(program.c_str());
        ::rmdir(folder.c_str());
        return written;
    }

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    SpawnSetup setup;
    if (!setup.prepare())
        return host_error(ErrorKind::Failed, "could not prepare the installer's start");
    pid_t pid = 0;
    const int rc =
        ::posix_spawn(&pid, program.c_str(), setup.actions(), setup.attr(), argv.data(), environ);
    if (rc != 0) {
        ::unlink(program.c_str());
        ::rmdir(folder.c_str());
        return host_error(ErrorKind::Failed,
                          errno_text("could not start the update installer", rc));
    }
    return {};
}

}  // namespace host::detail
