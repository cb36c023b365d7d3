/*
 * Helpers for the configuration tests: reading and writing whole files as raw bytes, listing a
 * folder's entry names in sorted order, and a temporary folder that is removed with its contents
 * on destruction. ConfigFolders builds an executable folder and a roaming folder inside such a
 * temporary folder and points a RealConfigFs at them. FaultyFs forwards each filesystem step to an
 * inner one, except the chosen step, which fails with "injected fault". This lets tests see what
 * saving does when that one step breaks.
 */
#include "config_test_support.hpp"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "config/app_config.hpp"

namespace kiv::testing {

// The text of a written default configuration with the given size. Width and height are inserted
// exactly as passed, so the caller chooses their spelling, such as "1280.0".
std::string written_default_with_size(std::string_view width, std::string_view height) {
    return "[app]\n"
           "name = \"KIV - ERP\"\n"
           "home_url = \"" +
           default_home_url() +
           "\"\n"
           "\n"
           "[window]\n"
           "width = " +
           std::string(width) +
           "\n"
           "height = " +
           std::string(height) +
           "\n"
           "remember_size = true\n"
           "\n"
           "[behavior]\n"
           "close_to_tray = true\n"
           "single_instance = true\n"
           "start_hidden = false\n"
           "\n"
           "[chrome]\n"
           "theme = \"light\"\n"
           "show_tab_search = false\n";
}

std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + file.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream is checked after the write, so a failed open and a failed write both throw.
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

std::vector<std::string> folder_entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives no set order, so the names are sorted before they are compared.
    std::ranges::sort(names);
    return names;
}

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "kiv-config-XXXXXX").string();
    // mkdtemp replaces the six X's in the buffer itself and creates the folder, so pattern then
    // holds the new folder's path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

ConfigFolders::ConfigFolders()
    : exe_dir(root.path() / "exe"),
      roaming_dir(root.path() / "roaming"),
      user_dir(roaming_dir / "KIV Desktop"),
      exe_file(exe_dir / "config.toml"),
      user_file(user_dir / "config.toml"),
      files(RealConfigFs::Folders{exe_dir, roaming_dir}) {
    // Only the executable and roaming folders are created; user_dir is left to each test, so it
    // can put its own thing at user_file.
    fs::create_directories(exe_dir);
    fs::create_directories(roaming_dir);
}

namespace {
std::unexpected<std::string> injected() {
    return std::unexpected<std::string>("injected fault");
}
}  // namespace

Expected<fs::path> FaultyFs::resolve_links(const fs::path& path) {
    if (fault_ == Fault::resolve_links) {
        return injected();
    }
    return inner_.resolve_links(path);
}

Expected<fs::path> FaultyFs::create_temp_file(const fs::path& target) {
    if (fault_ == Fault::create_temp_file) {
        return injected();
    }
    return inner_.create_temp_file(target);
}

Expected<void> FaultyFs::write_synced(const fs::path& file, std::string_view bytes) {
    if (fault_ == Fault::write_half) {
        (void)inner_.write_synced(file, bytes.substr(0, bytes.size() / 2));
        return injected();
    }
    auto written = inner_.write_synced(file, bytes);
    // The flush fault lets the whole write happen and then reports failure all the same.
    if (fault_ == Fault::flush) {
        return injected();
    }
    return written;
}

Expected<void> FaultyFs::rename_over(const fs::path& from, const fs::path& to) {
    if (fault_ == Fault::rename_over) {
        return injected();
    }
    return inner_.rename_over(from, to);
}

}  // namespace kiv::testing
