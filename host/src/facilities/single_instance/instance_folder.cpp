// The single-instance folder. Another local user must never be able to put a lock and a socket
// of their own in its place first, or this program could not start; so only a folder that is
// this user's alone is taken.
#include "facilities/single_instance/instance_folder.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "facilities/single_instance/unix_socket.hpp"
#include "host/process.hpp"

namespace host::facilities {

Result<InstancePaths> instance_paths_in(const std::string& folder, std::string_view identifier) {
    InstancePaths paths{folder + "/" + std::string(identifier) + ".sock",
                        folder + "/" + std::string(identifier) + ".lock"};
    HOST_TRY(socket_address(paths.socket));
    return paths;
}

namespace {

// Leaves room in an AF_UNIX address for a socket name of up to 31 bytes ("/" included).
constexpr std::size_t SOCKET_NAME_ROOM = 32;

std::string home_folder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

// A folder that must be this user's alone: created with 0700 when missing, refused when it is a
// link or someone else's, closed to others when it was opened.
Status own_private_folder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return io_error("cannot create the runtime folder " + folder, errno);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return io_error("cannot inspect the runtime folder " + folder, errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return host_error(ErrorKind::Io,
                          "the runtime folder " + folder + " is not a folder of this user");
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return io_error("cannot restrict the runtime folder " + folder, errno);
    return {};
}

// Why the session's runtime folder cannot hold the instance files, or nothing when it can. In a
// folder that others may write to, another user could put a lock and a socket of their own in
// place first and keep this program from ever starting; that folder is not ours to close, so it
// is passed over instead.
std::optional<std::string> unusable_runtime_folder(const std::string& folder) {
    if (folder.front() != '/')
        return folder + " is not an absolute path";
    if (folder.size() + SOCKET_NAME_ROOM >= sizeof(sockaddr_un::sun_path))
        return folder + " is too long for the single-instance socket";
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return "cannot inspect " + folder + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return folder + (S_ISLNK(st.st_mode) ? " is a link" : " is not a folder");
    if (st.st_uid != ::geteuid())
        return folder + " belongs to uid " + std::to_string(st.st_uid);
    if ((st.st_mode & 022) != 0) {
        std::array<char, 8> mode{};
        std::snprintf(mode.data(), mode.size(), "%04o", st.st_mode & 07777);
        return folder + " is writable by others (mode " + mode.data() + ")";
    }
    return std::nullopt;
}

Result<std::string> fallback_instance_folder() {
    // Not a shared temporary folder: there another local user could create the folder first and
    // keep this program from ever starting. Nobody else can create anything in the home.
    const std::string home = home_folder();
    if (home.empty())
        return host_error(ErrorKind::Io,
                          "no usable XDG_RUNTIME_DIR and no home folder for the instance lock");
    struct stat st {};
    if (::stat(home.c_str(), &st) != 0)
        return io_error("cannot inspect the home folder " + home, errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return host_error(ErrorKind::Io, "the home folder " + home + " is not this user's");
    const std::string cache = home + "/.cache";
    // A long home path may leave no room for the socket's name under .cache.
    for (const std::string& folder : {cache + "/kiv-runtime", home + "/.kiv-runtime"}) {
        if (folder.size() + SOCKET_NAME_ROOM >= sizeof(sockaddr_un::sun_path))
            continue;
        if (folder.starts_with(cache + "/") && ::mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST)
            return io_error("cannot create " + cache, errno);
        HOST_TRY(own_private_folder(folder));
        return folder;
    }
    return host_error(ErrorKind::Io, "the home folder's path " + home +
                                         " is too long for the single-instance socket; set "
                                         "XDG_RUNTIME_DIR");
}

}  // namespace

Result<std::string> instance_folder(const std::function<void(std::string)>& on_warning) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return fallback_instance_folder();
    std::string folder(runtime);
    const auto unusable = unusable_runtime_folder(folder);
    if (!unusable)
        return folder;
    auto fallback = fallback_instance_folder();
    if (!fallback)
        return host_error(ErrorKind::Io, "XDG_RUNTIME_DIR is not usable (" + *unusable +
                                             "), nor is the fallback: " + fallback.error().message);
    on_warning("single instance: not using XDG_RUNTIME_DIR: " + *unusable + "; using " + *fallback +
               " instead");
    return fallback;
}

Result<std::string> instance_folder() {
    return instance_folder([](const std::string& line) { print_to_stderr(line); });
}

}  // namespace host::facilities
