/*
 * Carries out the ConfigFs operations with POSIX calls: reading a configuration file under limits
 * on its type and size, following symbolic links one hop at a time, and the steps that
 * replace_file chains together. create_temp_file makes an empty file beside the target with the
 * target's permissions and owner, write_synced reopens and fills it, and rename_over moves it over
 * the target, while remove_file clears up after a failed step. Errors come back as texts built by
 * describe, which name the action, the path and the system's message.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <system_error>

#include "config/config_fs.hpp"
#include "config/file_replace.hpp"
#include "host/paths.hpp"
#include "host/posix.hpp"

namespace kiv {

namespace fs = std::filesystem;

namespace {

// Links are followed this often at most, as the kernel does.
constexpr int MAX_LINK_HOPS = 40;
// Each attempt draws a fresh random suffix, and only a name that already exists leads to another
// try, so 16 taken names in a row end in an EEXIST failure.
constexpr int TEMP_NAME_ATTEMPTS = 16;

// Example: describe("cannot open", "/a/b", ENOENT) gives "cannot open /a/b: " followed by the
// generic category's text for ENOENT.
std::string describe(std::string_view what, const fs::path& path, int error) {
    return std::string(what) + " " + path.string() + ": " +
           std::error_code(error, std::generic_category()).message();
}

std::string random_suffix() {
    static constexpr char HEX[] = "0123456789abcdef";
    std::random_device device;
    std::string suffix;
    // A single random word supplies all eight digits, with its lowest four bits taken for each
    // digit in turn.
    for (unsigned word = device(), i = 0; i < 8; ++i, word >>= 4) {
        suffix += HEX[word & 0xF];
    }
    return suffix;
}

using host::posix::UniqueFd;

}  // namespace

std::optional<fs::path> RealConfigFs::executable_folder() {
    // A fixed set of folders, when one is present, stands in for both host lookups.
    if (fixed_) {
        return fixed_->executable;
    }
    return host::executable_folder();
}

std::optional<fs::path> RealConfigFs::roaming_folder() {
    if (fixed_) {
        return fixed_->roaming;
    }
    return host::user_config_folder();
}

std::expected<std::string, ReadError> RealConfigFs::read_file(const fs::path& file) {
    // Failed system calls are marked false, while files refused for their type or size are marked
    // true, with a text that names the rule they broke.
    const auto unreadable = [&file](std::string_view what, int error) {
        return std::unexpected(ReadError{false, describe(what, file, error)});
    };
    const auto refused = [&file](const struct stat& status) {
        std::string text = file.string();
        text += S_ISREG(status.st_mode)
                    ? " is larger than " + std::to_string(MAX_CONFIG_FILE_BYTES) + " bytes"
                    : " is not a regular file";
        return std::unexpected(ReadError{true, std::move(text)});
    };
    const auto acceptable = [](const struct stat& status) {
        return S_ISREG(status.st_mode) &&
               static_cast<std::uintmax_t>(status.st_size) <= MAX_CONFIG_FILE_BYTES;
    };
    // Looked at before it is opened: opening a named pipe waits for a writer, and opening a
    // device may do something of its own.
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        return unreadable("cannot open", errno);
    }
    if (!acceptable(status)) {
        return refused(status);
    }
    // Non-blocking all the same, and looked at again, in case something else took the name
    // in between.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        return unreadable("cannot open", errno);
    }
    if (::fstat(fd.get(), &status) != 0) {
        return unreadable("cannot inspect", errno);
    }
    if (!acceptable(status)) {
        return refused(status);
    }
    std::string content;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        // A read cut short by a signal is retried, and any other error ends the read.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return unreadable("cannot read", errno);
        }
        // End of file returns the whole content, so an empty file yields an empty string.
        if (count == 0) {
            return content;
        }
        content.append(buffer, static_cast<std::size_t>(count));
        // The file grew while it was read.
        if (content.size() > MAX_CONFIG_FILE_BYTES) {
            // The status still describes a regular file, so refused reports the file as too large.
            status.st_size = static_cast<off_t>(content.size());
            return refused(status);
        }
    }
}

bool RealConfigFs::exists(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        return true;
    }
    // Only a missing entry or a path through a non-folder counts as absent, and any other failure,
    // such as a denied search, counts as existing.
    return errno != ENOENT && errno != ENOTDIR;
}

Expected<void> RealConfigFs::create_folders(const fs::path& folder) {
    std::error_code error;
    // A folder that already exists is not an error, and the error_code overload keeps the call
    // from throwing.
    fs::create_directories(folder, error);
    if (error) {
        return fail(describe("cannot create", folder, error.value()));
    }
    return {};
}

Expected<fs::path> RealConfigFs::resolve_links(const fs::path& path) {
    fs::path current = path;
    // Hops 0 to MAX_LINK_HOPS make 41 looks, and a chain that is still a link after the last one
    // fails with ELOOP.
    for (int hop = 0; hop <= MAX_LINK_HOPS; ++hop) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0) {
            // A missing name ends the walk there, so a dangling link resolves to the path it
            // names, and a later save creates that file.
            if (errno == ENOENT) {
                return current;
            }
            return fail(describe("cannot inspect", current, errno));
        }
        if (!S_ISLNK(status.st_mode)) {
            return current;
        }
        std::error_code error;
        const fs::path target = fs::read_symlink(current, error);
        if (error) {
            return fail(describe("cannot read the link", current, error.value()));
        }
        // A relative link target is read from the link's own folder, so a link a/conf pointing to
        // b.toml leads to a/b.toml.
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return fail(describe("cannot resolve", path, ELOOP));
}

Expected<fs::path> RealConfigFs::create_temp_file(const fs::path& target) {
    struct stat status {};
    const bool target_exists = ::stat(target.c_str(), &status) == 0;
    // A target that may not be written (a file made read-only, say) keeps its content, as it
    // would if it were written in place.
    if (target_exists && ::access(target.c_str(), W_OK) != 0) {
        return fail(describe("may not write", target, errno));
    }
    // Only the permission bits are copied. A new target asks for 0666, which open narrows by the
    // umask, and it never reaches fchmod.
    const mode_t mode = target_exists ? (status.st_mode & 07777) : 0666;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
        const fs::path temp = folder / temp_file_name(target.filename().string(), random_suffix());
        UniqueFd fd(
            ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
        if (fd.get() < 0 && errno == EEXIST) {
            continue;
        }
        if (fd.get() < 0) {
            return fail(describe("cannot create", temp, errno));
        }
        if (target_exists) {
            // The owner first: a change of owner may clear mode bits that the chmod restores.
            if (status.st_uid != ::geteuid() || status.st_gid != ::getegid()) {
                // A change of owner that fails leaves the temporary owned by this process and does
                // not stop the save.
                [[maybe_unused]] const int ignored =
                    ::fchown(fd.get(), status.st_uid, status.st_gid);
            }
            if (::fchmod(fd.get(), mode) != 0) {
                const int error = errno;
                ::unlink(temp.c_str());
                return fail(describe("cannot set the permissions of", temp, error));
            }
        }
        // The empty file is closed and only its path is returned, and write_synced opens it again
        // to fill it.
        if (fd.close() != 0) {
            const int error = errno;
            ::unlink(temp.c_str());
            return fail(describe("cannot close", temp, error));
        }
        return temp;
    }
    return fail(describe("cannot create a temporary file in", folder, EEXIST));
}

Expected<void> RealConfigFs::write_synced(const fs::path& file, std::string_view bytes) {
    // Without O_CREAT the file must already exist, and O_TRUNC empties it before anything is
    // written.
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) {
        return fail(describe("cannot open", file, errno));
    }
    if (const int error = host::posix::write_all(fd.get(), bytes); error != 0) {
        return fail(describe("cannot write", file, error));
    }
    // The flush comes before the close and before rename_over, so the content reaches the disk
    // before the rename can show it under the target's name.
    if (::fsync(fd.get()) != 0) {
        return fail(describe("cannot flush", file, errno));
    }
    if (fd.close() != 0) {
        return fail(describe("cannot close", file, errno));
    }
    return {};
}

Expected<void> RealConfigFs::rename_over(const fs::path& from, const fs::path& to) {
    // rename replaces the target in one step when both names are on one file system, and
    // create_temp_file places the temporary in the target's own folder.
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return fail(describe("cannot rename over", to, errno));
    }
    return {};
}

void RealConfigFs::remove_file(const fs::path& file) {
    ::unlink(file.c_str());
}

bool RealConfigFs::may_write_in_place(const fs::path& file) {
    struct stat status {};
    // lstat keeps a symbolic link from passing as a regular file.
    if (::lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        ::access(file.c_str(), W_OK) != 0) {
        return false;
    }
    // Only a folder that refuses us: a full disk or a read-only mount would fail in place too,
    // after the truncation.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    // errno here comes from the folder's access call, and a refusal for any other reason returns
    // false.
    return ::access(folder.c_str(), W_OK | X_OK) != 0 && (errno == EACCES || errno == EPERM);
}

std::vector<std::string> RealConfigFs::list_files(const fs::path& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened gives an empty list instead of an error.
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        struct stat status {};
        // Entries are examined without following links, so links, folders and the . and .. entries
        // are all left out.
        if (::fstatat(::dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode)) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(dir);
    return names;
}

void RealConfigFs::report(std::string_view line) {
    std::string text(line);
    text += '\n';
    // Nothing is left to tell a failure to.
    (void)host::posix::write_all(STDERR_FILENO, text);
}

}  // namespace kiv
