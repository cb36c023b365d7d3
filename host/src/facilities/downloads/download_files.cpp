// Download files on Linux. A plain rename would replace a file that took the final name after it
// was chosen, so the move asks the kernel not to replace (RENAME_NOREPLACE); where a file system
// cannot, a hard link does the same, and where it has none either, an empty file made with O_EXCL
// holds the name for the rename, which then replaces only that file of our own.
#include "facilities/downloads/download_files.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/download_names.hpp"

namespace host::facilities {

namespace {

namespace fs = std::filesystem;

Error io_error(const std::string& what, const fs::path& path, int error) {
    return Error{ErrorKind::Io,
                 "cannot " + what + " " + path.string() + ": " + std::strerror(error)};
}

std::string random_tag() {
    constexpr std::string_view ALPHABET = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::array<unsigned char, 6> bytes{};
    if (getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        for (auto& byte : bytes)
            byte = static_cast<unsigned char>(g_random_int());
    }
    std::string tag;
    for (const unsigned char byte : bytes)
        tag += ALPHABET[byte % ALPHABET.size()];
    return tag;
}

bool unsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EPERM;
}

// The name is now `target` (true), or `target` was taken (false).
Result<bool> move_without_replacing(const fs::path& temp, const fs::path& target) {
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    if (!unsupported(errno))
        return std::unexpected(io_error("move the download to", target, errno));
    if (link(temp.c_str(), target.c_str()) == 0) {
        (void)unlink(temp.c_str());
        return true;
    }
    if (errno == EEXIST)
        return false;
    if (!unsupported(errno))
        return std::unexpected(io_error("move the download to", target, errno));
    const int held =
        open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (held < 0) {
        if (errno == EEXIST)
            return false;
        return std::unexpected(io_error("move the download to", target, errno));
    }
    (void)close(held);
    if (rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        (void)unlink(target.c_str());
        return std::unexpected(io_error("move the download to", target, error));
    }
    return true;
}

}  // namespace

Status prepare_download_folder(const fs::path& folder) {
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
        return std::unexpected(io_error("create the download folder", folder, errno));
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0)
        return std::unexpected(io_error("open the download folder", folder, errno));
    if (!S_ISDIR(info.st_mode))
        return std::unexpected(io_error("use the download folder", folder, ENOTDIR));
    return {};
}

Result<fs::path> create_download_temp(const fs::path& folder, std::string_view name) {
    constexpr int TRIES = 16;
    int error = EEXIST;
    for (int i = 0; i < TRIES && error == EEXIST; ++i) {
        fs::path temp = folder / (std::string(name) + "." + random_tag() + ".part");
        // 0666 as for any new file: the user's umask decides.
        const int fd =
            open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            (void)close(fd);
            return temp;
        }
        error = errno;
    }
    return std::unexpected(io_error("create a file in", folder, error));
}

Result<fs::path> move_download_into_place(const fs::path& temp, const fs::path& folder,
                                          std::string_view name) {
    const std::string placed =
        HOST_TRY(detail::place_under_free_name(name, [&](const std::string& candidate) {
            return move_without_replacing(temp, folder / candidate);
        }));
    return folder / placed;
}

void remove_download_leftover(const fs::path& path) {
    (void)unlink(path.c_str());
}

}  // namespace host::facilities
