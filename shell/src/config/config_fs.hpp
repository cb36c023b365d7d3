// The filesystem steps that loading and saving config.toml take, behind one interface so the
// tests can run them on a temporary folder and make any step fail.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/expected.hpp"

namespace kiv {

// Files larger than this are no configuration: reading one would only tie up memory.
inline constexpr std::size_t MAX_CONFIG_FILE_BYTES = std::size_t{1024} * 1024;

// Why a candidate gave no text. A refused one (not a regular file, or larger than
// MAX_CONFIG_FILE_BYTES) is something standing where the user expects a configuration, and is
// told on standard error at start; a missing or unreadable one falls through quietly.
struct ReadError {
    bool refused = false;
    std::string text;
};

class ConfigFs {
  public:
    virtual ~ConfigFs() = default;

    // Unknown folders leave their candidate out.
    virtual std::optional<std::filesystem::path> executable_folder() = 0;
    virtual std::optional<std::filesystem::path> roaming_folder() = 0;

    // The whole content of a regular file of at most MAX_CONFIG_FILE_BYTES; never blocks on
    // a named pipe or a device.
    virtual std::expected<std::string, ReadError> read_file(const std::filesystem::path& file) = 0;
    // Whether anything stands at `path`, following symbolic links. Where that cannot be told,
    // something is taken to stand there, so it is neither written over nor skipped silently.
    virtual bool exists(const std::filesystem::path& path) = 0;
    virtual Expected<void> create_folders(const std::filesystem::path& folder) = 0;

    // The steps of a replacement that never leaves the target half written.
    // The file that `path` finally names once every symbolic link is followed; `path` itself
    // when it is no link. The result need not exist.
    virtual Expected<std::filesystem::path> resolve_links(const std::filesystem::path& path) = 0;
    // A new, empty file in the folder of `target`, with the target's permissions where it
    // exists; fails where the target may not be written.
    virtual Expected<std::filesystem::path> create_temp_file(
        const std::filesystem::path& target) = 0;
    // Writes all bytes to `file` and flushes them to the disk.
    virtual Expected<void> write_synced(const std::filesystem::path& file,
                                        std::string_view bytes) = 0;
    virtual Expected<void> rename_over(const std::filesystem::path& from,
                                       const std::filesystem::path& to) = 0;
    virtual void remove_file(const std::filesystem::path& file) = 0;
    // Whether `file` can be written in place where its folder refuses a new file (a file the
    // user may write in a folder they may not): a regular file that may be written, in a
    // folder that may not be.
    virtual bool may_write_in_place(const std::filesystem::path& file) {
        (void)file;
        return false;
    }
    // The names of the regular files in `folder`, symbolic links not followed.
    virtual std::vector<std::string> list_files(const std::filesystem::path& folder) {
        (void)folder;
        return {};
    }
    // One line for the user on standard error, about a save that took a less safe way.
    virtual void report(std::string_view line) { (void)line; }
};

// The real filesystem. The executable folder is the folder of /proc/self/exe and the roaming
// folder the XDG config folder, unless the constructor fixes them (as the tests do).
class RealConfigFs : public ConfigFs {
  public:
    struct Folders {
        std::optional<std::filesystem::path> executable;
        std::optional<std::filesystem::path> roaming;
    };

    RealConfigFs() = default;
    explicit RealConfigFs(Folders folders) : fixed_(std::move(folders)) {}

    std::optional<std::filesystem::path> executable_folder() override;
    std::optional<std::filesystem::path> roaming_folder() override;
    std::expected<std::string, ReadError> read_file(const std::filesystem::path& file) override;
    bool exists(const std::filesystem::path& path) override;
    Expected<void> create_folders(const std::filesystem::path& folder) override;
    Expected<std::filesystem::path> resolve_links(const std::filesystem::path& path) override;
    Expected<std::filesystem::path> create_temp_file(const std::filesystem::path& target) override;
    Expected<void> write_synced(const std::filesystem::path& file, std::string_view bytes) override;
    Expected<void> rename_over(const std::filesystem::path& from,
                               const std::filesystem::path& to) override;
    void remove_file(const std::filesystem::path& file) override;
    bool may_write_in_place(const std::filesystem::path& file) override;
    std::vector<std::string> list_files(const std::filesystem::path& folder) override;
    void report(std::string_view line) override;

  private:
    std::optional<Folders> fixed_;
};

}  // namespace kiv
