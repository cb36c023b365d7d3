#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "config/config.hpp"
#include "config/file_replace.hpp"
#include "config_test_support.hpp"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using testing::ConfigFolders;
using testing::FaultyFs;
using testing::folder_entries;
using testing::read_bytes;
using testing::write_bytes;
using testing::written_default_with_size;
using Fault = FaultyFs::Fault;

std::string fault_name(const ::testing::TestParamInfo<Fault>& info) {
    constexpr const char* NAMES[] = {"resolve_links", "create_temp_file", "write_half", "flush",
                                     "rename_over"};
    return NAMES[static_cast<int>(info.param)];
}

class FaultInTheMiddleOfASave : public ConfigFolders,
                                public ::testing::WithParamInterface<Fault> {};

TEST_P(FaultInTheMiddleOfASave, LeavesTheOldFileWholeAndNoTemporary) {
    const std::string old_text = "[window]\nwidth = 1000\n# the user's own\n";
    write_bytes(exe_file, old_text);
    FaultyFs faulty(files, GetParam());
    save_window_size(faulty, 1500, 900);
    EXPECT_EQ(read_bytes(exe_file), old_text);
    EXPECT_EQ(folder_entries(exe_dir), std::vector<std::string>{"config.toml"});

    save_window_size(files, 1500, 900);  // the next resize succeeds
    EXPECT_EQ(load_config(files).window.width, 1500.0);
}

TEST_P(FaultInTheMiddleOfASave, AtFirstStartLeavesNoHalfDefaultFile) {
    FaultyFs faulty(files, GetParam());
    EXPECT_EQ(load_config(faulty), AppConfig{});
    EXPECT_TRUE(folder_entries(user_dir).empty());
}

INSTANTIATE_TEST_SUITE_P(FileReplace, FaultInTheMiddleOfASave,
                         ::testing::Values(Fault::resolve_links, Fault::create_temp_file,
                                           Fault::write_half, Fault::flush, Fault::rename_over),
                         fault_name);

class ReplaceFile : public ConfigFolders {};

TEST_F(ReplaceFile, ThroughASymbolicLinkReplacesTheFileAndKeepsTheLink) {
    const fs::path dotfiles = root.path() / "dotfiles";
    fs::create_directories(dotfiles / "deep");
    write_bytes(dotfiles / "deep" / "kiv.toml", "[app]\nname = \"Linked\"\n");
    fs::create_symlink("deep/kiv.toml", dotfiles / "kiv-link.toml");  // a relative link
    fs::create_directories(user_dir);
    fs::create_symlink(dotfiles / "kiv-link.toml", user_file);  // to another link

    save_window_size(files, 1536.8, 864);
    ASSERT_TRUE(fs::is_symlink(user_file));
    EXPECT_EQ(fs::read_symlink(user_file), dotfiles / "kiv-link.toml");
    EXPECT_EQ(fs::read_symlink(dotfiles / "kiv-link.toml"), "deep/kiv.toml");
    const AppConfig loaded = load_config(files);
    EXPECT_EQ(loaded.app.name, "Linked");
    EXPECT_EQ(loaded.window.width, 1536.8);
    EXPECT_EQ(folder_entries(dotfiles / "deep"), std::vector<std::string>{"kiv.toml"});
    EXPECT_EQ(folder_entries(user_dir), std::vector<std::string>{"config.toml"});
}

TEST_F(ReplaceFile, FirstStartWritesThroughADanglingLink) {
    fs::create_directories(user_dir);
    const fs::path elsewhere = root.path() / "kiv.toml";
    fs::create_symlink(elsewhere, user_file);
    EXPECT_EQ(load_config(files), AppConfig{});
    EXPECT_TRUE(fs::is_symlink(user_file));
    EXPECT_EQ(read_bytes(elsewhere), DEFAULT_CONFIG_TEXT);
}

TEST_F(ReplaceFile, ALinkLoopIsNeitherFollowedForeverNorWritten) {
    fs::create_symlink("b.toml", exe_dir / "a.toml");
    fs::create_symlink("a.toml", exe_dir / "b.toml");
    EXPECT_FALSE(replace_file(files, exe_dir / "a.toml", "x").has_value());
    EXPECT_TRUE(fs::is_symlink(exe_dir / "a.toml"));
}

TEST_F(ReplaceFile, KeepsThePermissionsOfTheTarget) {
    for (const mode_t mode : {0600, 0640, 0664}) {
        write_bytes(exe_file, "");
        ASSERT_EQ(::chmod(exe_file.c_str(), mode), 0);
        save_window_size(files, 1536.8, 864);
        EXPECT_EQ(read_bytes(exe_file), written_default_with_size("1536.8", "864.0"));
        struct stat status {};
        ASSERT_EQ(::stat(exe_file.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode);
    }
}

TEST_F(ReplaceFile, ANewFileGetsTheUsualPermissions) {
    const mode_t old_mask = ::umask(022);
    EXPECT_EQ(load_config(files), AppConfig{});
    ::umask(old_mask);
    struct stat status {};
    ASSERT_EQ(::stat(user_file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
}

TEST_F(ReplaceFile, LeavesAFileThatMayNotBeWritten) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may write any file";
    }
    write_bytes(exe_file, "");
    ASSERT_EQ(::chmod(exe_file.c_str(), 0444), 0);
    save_window_size(files, 1500, 900);
    EXPECT_EQ(read_bytes(exe_file), "");
}

}  // namespace
}  // namespace kiv
