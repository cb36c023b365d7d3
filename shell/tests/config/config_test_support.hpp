// Helpers for the configuration tests: a temporary folder standing for the executable's folder
// and the roaming folder, and a filesystem that fails one chosen step.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "config/config_fs.hpp"

namespace kiv::testing {

namespace fs = std::filesystem;

// The text a save writes for the default record with this size, as the writer spells it.
std::string written_default_with_size(std::string_view width, std::string_view height);

std::string read_bytes(const fs::path& file);
void write_bytes(const fs::path& file, std::string_view bytes);
// The names in a folder, sorted, so a stray temporary file shows.
std::vector<std::string> folder_entries(const fs::path& folder);

// A fresh folder under the system's temporary folder, removed with its content at the end.
class TempFolder {
  public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Both candidate places inside one temporary folder, on the real filesystem.
class ConfigFolders : public ::testing::Test {
  protected:
    ConfigFolders();

    TempFolder root;
    fs::path exe_dir;
    fs::path roaming_dir;
    fs::path user_dir;
    fs::path exe_file;
    fs::path user_file;
    RealConfigFs files;
};

// Passes every step to another filesystem, except the one it is told to fail.
class FaultyFs : public ConfigFs {
  public:
    enum class Fault { resolve_links, create_temp_file, write_half, flush, rename_over };

    FaultyFs(ConfigFs& inner, Fault fault) : inner_(inner), fault_(fault) {}

    std::optional<fs::path> executable_folder() override { return inner_.executable_folder(); }
    std::optional<fs::path> roaming_folder() override { return inner_.roaming_folder(); }
    std::expected<std::string, ReadError> read_file(const fs::path& file) override {
        return inner_.read_file(file);
    }
    bool exists(const fs::path& path) override { return inner_.exists(path); }
    Expected<void> create_folders(const fs::path& folder) override {
        return inner_.create_folders(folder);
    }
    Expected<fs::path> resolve_links(const fs::path& path) override;
    Expected<fs::path> create_temp_file(const fs::path& target) override;
    Expected<void> write_synced(const fs::path& file, std::string_view bytes) override;
    Expected<void> rename_over(const fs::path& from, const fs::path& to) override;
    void remove_file(const fs::path& file) override { inner_.remove_file(file); }

  private:
    ConfigFs& inner_;
    Fault fault_;
};

}  // namespace kiv::testing
