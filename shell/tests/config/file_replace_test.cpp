/*
 * Checks how a save replaces config.toml on the real filesystem. A fault at any single step of the
 * replacement must leave the old file whole and no temporary beside it. A link is followed to the
 * file it names and stays a link, the target keeps its permission bits, and a folder that refuses
 * new files leads to a write in place. Leftover temporaries are removed only when their name
 * matches the save's pattern. ConfigFolders supplies the temporary executable and roaming folders
 * with a RealConfigFs, FaultyFs wraps that filesystem to fail one chosen step, and most tests read
 * the result back through load_config.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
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

// Gives each parameterised test a readable suffix; the array is indexed by the enum's integer
// value, so its order must follow the order of the Fault members.
std::string fault_name(const ::testing::TestParamInfo<Fault>& info) {
    constexpr const char* NAMES[] = {"resolve_links", "create_temp_file", "write_half", "flush",
                                     "rename_over"};
    return NAMES[static_cast<int>(info.param)];
}

class FaultInTheMiddleOfASave : public ConfigFolders,
                                public ::testing::WithParamInterface<Fault> {};

TEST_P(FaultInTheMiddleOfASave, LeavesTheOldFileWholeAndNoTemporary) {
    // The old text holds a comment that a rewrite would drop, so the byte comparison below shows
    // any rewrite, not only a truncation.
    const std::string old_text = "[window]\nwidth = 1000\n# the user's own\n";
    write_bytes(exe_file, old_text);
    // FaultyFs passes every other step to the real filesystem, so the save runs normally up to the
    // chosen step.
    FaultyFs faulty(files, GetParam());
    save_window_size(faulty, 1500, 900);
    EXPECT_EQ(read_bytes(exe_file), old_text);
    // A single entry means no temporary was left behind, whichever step failed.
    EXPECT_EQ(folder_entries(exe_dir), std::vector<std::string>{"config.toml"});

    // Run through the unwrapped filesystem, this shows that the failed save left nothing that
    // blocks a later save.
    save_window_size(files, 1500, 900);  // the next resize succeeds
    EXPECT_EQ(load_config(files).window.width, 1500.0);
}

// With no file anywhere, load_config tries to write the default text. The fault must not turn that
// into an error, a partial file or a leftover temporary in the per-user folder.
TEST_P(FaultInTheMiddleOfASave, AtFirstStartLeavesNoHalfDefaultFile) {
    FaultyFs faulty(files, GetParam());
    EXPECT_EQ(load_config(faulty), AppConfig{});
    EXPECT_TRUE(folder_entries(user_dir).empty());
}

// All five faults are listed, so each test above runs once per step of the replacement.
INSTANTIATE_TEST_SUITE_P(FileReplace, FaultInTheMiddleOfASave,
                         ::testing::Values(Fault::resolve_links, Fault::create_temp_file,
                                           Fault::write_half, Fault::flush, Fault::rename_over),
                         fault_name);

class ReplaceFile : public ConfigFolders {};

// The per-user file is an absolute link to a second link, and that link is relative. It must be
// resolved against its own folder (dotfiles), not the working directory, to reach deep/kiv.toml.
TEST_F(ReplaceFile, ThroughASymbolicLinkReplacesTheFileAndKeepsTheLink) {
    const fs::path dotfiles = root.path() / "dotfiles";
    fs::create_directories(dotfiles / "deep");
    write_bytes(dotfiles / "deep" / "kiv.toml", "[app]\nname = \"Linked\"\n");
    fs::create_symlink("deep/kiv.toml", dotfiles / "kiv-link.toml");  // a relative link
    fs::create_directories(user_dir);
    fs::create_symlink(dotfiles / "kiv-link.toml", user_file);  // to another link

    // Only the per-user candidate exists here, so the save goes through both links to the real
    // file.
    save_window_size(files, 1536.8, 864);
    ASSERT_TRUE(fs::is_symlink(user_file));
    EXPECT_EQ(fs::read_symlink(user_file), dotfiles / "kiv-link.toml");
    EXPECT_EQ(fs::read_symlink(dotfiles / "kiv-link.toml"), "deep/kiv.toml");
    const AppConfig loaded = load_config(files);
    // The name comes from the linked file, so the save rewrote the record it had read there and
    // changed only the size.
    EXPECT_EQ(loaded.app.name, "Linked");
    EXPECT_EQ(loaded.window.width, 1536.8);
    // The temporary is made beside the final target, so the deep folder must hold only the real
    // file afterwards.
    EXPECT_EQ(folder_entries(dotfiles / "deep"), std::vector<std::string>{"kiv.toml"});
    EXPECT_EQ(folder_entries(user_dir), std::vector<std::string>{"config.toml"});
}

// The link names a file that does not exist yet. First start must create that file with the
// default text and keep the link rather than replace it with a regular file.
TEST_F(ReplaceFile, FirstStartWritesThroughADanglingLink) {
    fs::create_directories(user_dir);
    const fs::path elsewhere = root.path() / "kiv.toml";
    fs::create_symlink(elsewhere, user_file);
    EXPECT_EQ(load_config(files), AppConfig{});
    EXPECT_TRUE(fs::is_symlink(user_file));
    EXPECT_EQ(read_bytes(elsewhere), DEFAULT_CONFIG_TEXT);
}

// a.toml and b.toml name each other. Resolving must stop with an error instead of looping, and the
// link must stay in place.
TEST_F(ReplaceFile, ALinkLoopIsNeitherFollowedForeverNorWritten) {
    fs::create_symlink("b.toml", exe_dir / "a.toml");
    fs::create_symlink("a.toml", exe_dir / "b.toml");
    EXPECT_FALSE(replace_file(files, exe_dir / "a.toml", "x").has_value());
    EXPECT_TRUE(fs::is_symlink(exe_dir / "a.toml"));
}

TEST_F(ReplaceFile, KeepsThePermissionsOfTheTarget) {
    // Each pass empties the file first, so the save writes the default record with the new size.
    // Masking with 07777 drops the file-type bits and compares only the permission bits.
    for (const mode_t mode : {0600, 0640, 0664}) {
        write_bytes(exe_file, "");
        ASSERT_EQ(::chmod(exe_file.c_str(), mode), 0);
        save_window_size(files, 1536.8, 864);
        // The writer spells a whole height as 864.0, not 864.
        EXPECT_EQ(read_bytes(exe_file), written_default_with_size("1536.8", "864.0"));
        struct stat status {};
        ASSERT_EQ(::stat(exe_file.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode);
    }
}

TEST_F(ReplaceFile, ANewFileGetsTheUsualPermissions) {
    // The mask is process-wide, so it is fixed for the creation and restored right after. A file
    // created as 0666 under mask 022 gets 0666 & ~022 = 0644.
    const mode_t old_mask = ::umask(022);
    EXPECT_EQ(load_config(files), AppConfig{});
    ::umask(old_mask);
    struct stat status {};
    ASSERT_EQ(::stat(user_file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
}

TEST_F(ReplaceFile, LeavesAFileThatMayNotBeWritten) {
    // Root is not stopped by mode 0444, so the check would not hold.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may write any file";
    }
    write_bytes(exe_file, "");
    ASSERT_EQ(::chmod(exe_file.c_str(), 0444), 0);
    save_window_size(files, 1500, 900);
    EXPECT_EQ(read_bytes(exe_file), "");
}

// The in-place write needs a folder that refuses its owner, which root never meets: as root,
// the child becomes an ordinary user first.
bool become_ordinary_user() {
    // setresgid comes first because, once the user id has left root, the group ids could no longer
    // be changed.
    constexpr uid_t NOBODY = 65534;
    return ::geteuid() != 0 ||
           (::setresgid(NOBODY, NOBODY, NOBODY) == 0 && ::setresuid(NOBODY, NOBODY, NOBODY) == 0);
}

// Runs in a forked child: a config.toml that its owner may write, in a folder that he may not.
void save_into_a_folder_that_refuses_new_files(bool file_writable) {
    // Exit code 2 differs from the 0 that EXPECT_EXIT waits for, so a setup failure shows as a
    // failed expectation.
    if (!become_ordinary_user()) {
        std::fprintf(stderr, "could not become an ordinary user\n");
        std::_Exit(2);
    }
    // mkdtemp replaces the six trailing X characters in place, so pattern then holds the created
    // folder's name.
    char pattern[] = "/tmp/kiv-in-place-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        std::_Exit(2);
    const fs::path folder = fs::path(pattern) / "KIV Desktop";
    fs::create_directories(folder);
    const fs::path file = folder / "config.toml";
    const std::string old_text = "[window]\nwidth = 1000\n";
    write_bytes(file, old_text);
    ::chmod(file.c_str(), file_writable ? 0600 : 0400);
    ::chmod(folder.c_str(), 0555);
    // With no executable folder and pattern as the roaming folder, the only candidate is
    // pattern/KIV Desktop/config.toml, the file made above.
    RealConfigFs files({std::nullopt, fs::path(pattern)});
    save_window_size(files, 1500, 900);
    // Both saves go through the file in place. Reading 1600 afterwards proves the second one did
    // too, and the regex below allows just one report line.
    save_window_size(files, 1600, 900);  // one line says why, not one for each save
    const std::string text = read_bytes(file);
    const auto entries = folder_entries(folder);
    ::chmod(folder.c_str(), 0755);
    fs::remove_all(pattern);
    // The outcome goes to stderr because EXPECT_EXIT matches only the child's stderr and exit
    // code.
    const bool in_place = text == written_default_with_size("1600.0", "900.0");
    std::fprintf(stderr, "%s; entries %zu\n",
                 in_place           ? "written in place"
                 : text == old_text ? "unchanged"
                                    : "other",
                 entries.size());
    // _Exit ends the child at once, without running destructors or the test framework's teardown.
    std::_Exit(0);
}

TEST(ReplaceFileDeath, AFolderThatRefusesATemporaryIsWrittenInPlaceWhenTheFileAllowsIt) {
    // The fast style forks the child directly, so the user change inside it does not reach the
    // test process.
    GTEST_FLAG_SET(death_test_style, "fast");
    // The stderr must be exactly one report naming the file and the permission error, then the
    // summary. One entry in the folder means no temporary was left.
    EXPECT_EXIT(
        save_into_a_folder_that_refuses_new_files(true), ::testing::ExitedWithCode(0),
        "^\\[config\\] /tmp/kiv-in-place-[^/]*/KIV Desktop/config.toml is written in place, "
        "since its folder allows no temporary file \\(cannot create [^\n]*: Permission "
        "denied\\)\nwritten in place; entries 1\n$");
    // A file that may not be written keeps its content, and nothing is said.
    EXPECT_EXIT(save_into_a_folder_that_refuses_new_files(false), ::testing::ExitedWithCode(0),
                "^unchanged; entries 1\n$");
}

class StaleTemporaries : public ConfigFolders {};

// A name counts as a temporary only as a dot, config.toml, a dot, eight lowercase hex digits and
// .tmp. Each false case breaks one part of that pattern: case, digit count, leading dot, suffix or
// base name.
TEST_F(StaleTemporaries, OnlyTheTemporariesOfTheCandidatesAreRemoved) {
    fs::create_directories(user_dir);
    write_bytes(exe_file, "");
    struct Case {
        const char* name;
        bool removed;
    };
    const Case cases[] = {
        {".config.toml.0123abcd.tmp", true},   {".config.toml.ffffffff.tmp", true},
        {".config.toml.0123ABCD.tmp", false},  {".config.toml.0123abc.tmp", false},
        {".config.toml.0123abcde.tmp", false}, {"config.toml.0123abcd.tmp", false},
        {".config.toml.0123abcd.tmp~", false}, {".other.toml.0123abcd.tmp", false},
        {".config.toml.0123abcd.bak", false},  {"notes.txt", false},
    };
    // The same files go into both candidate folders, so removal is shown in each of them.
    for (const fs::path& dir : {exe_dir, user_dir})
        for (const Case& c : cases)
            write_bytes(dir / c.name, "x");
    // A folder with a temporary's name, and a link with one, are not the files a save leaves.
    fs::create_directory(exe_dir / ".config.toml.00000000.tmp");
    // These two match the pattern but are a folder and a link, and they must survive because only
    // regular files are removed.
    fs::create_symlink(exe_dir / "notes.txt", exe_dir / ".config.toml.11111111.tmp");

    remove_stale_save_files(files);
    for (const fs::path& dir : {exe_dir, user_dir})
        for (const Case& c : cases)
            EXPECT_EQ(!fs::exists(dir / c.name), c.removed) << dir << " " << c.name;
    EXPECT_TRUE(fs::is_directory(exe_dir / ".config.toml.00000000.tmp"));
    EXPECT_TRUE(fs::is_symlink(exe_dir / ".config.toml.11111111.tmp"));
    // The candidate itself must be untouched by the cleanup.
    EXPECT_EQ(read_bytes(exe_file), "");
}

// When a candidate is a link, the cleanup looks beside the file the link names and uses that
// file's name (kiv.toml) for the pattern. A temporary named after config.toml in that folder is
// therefore kept.
TEST_F(StaleTemporaries, ThoseBesideTheFileALinkNamesAreRemovedThere) {
    const fs::path elsewhere = root.path() / "dotfiles";
    fs::create_directories(elsewhere);
    fs::create_directories(user_dir);
    write_bytes(elsewhere / "kiv.toml", "");
    fs::create_symlink(elsewhere / "kiv.toml", user_file);
    write_bytes(elsewhere / ".kiv.toml.0123abcd.tmp", "x");
    write_bytes(elsewhere / ".config.toml.0123abcd.tmp", "x");

    remove_stale_save_files(files);
    EXPECT_EQ(folder_entries(elsewhere),
              (std::vector<std::string>{".config.toml.0123abcd.tmp", "kiv.toml"}));
}

}  // namespace
}  // namespace kiv
