/*
 * Exercises load_config, save_window_size and config_paths over a temporary executable folder and
 * roaming folder. Candidates are tried in order, executable folder first, and the first usable
 * file supplies the whole record with defaults for missing keys. An unusable file is skipped
 * without being touched. With no file at all, first start writes the default text to the per-user
 * file. A save rewrites the whole record into the file the load used, and writes nothing when that
 * file is broken, remember_size is off or the size would not read back.
 */
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "config/config.hpp"
#include "config_test_support.hpp"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using testing::ConfigFolders;
using testing::folder_entries;
using testing::read_bytes;
using testing::write_bytes;
using testing::written_default_with_size;

constexpr std::string_view GOOD_USER_FILE = "[app]\nname = \"Per-user\"\n";

class LoadConfig : public ConfigFolders {};

TEST_F(LoadConfig, FirstStartWritesTheDefaultTextThatTheNextStartReads) {
    EXPECT_EQ(load_config(files), AppConfig{});
    ASSERT_TRUE(fs::exists(user_file));
    EXPECT_EQ(read_bytes(user_file), DEFAULT_CONFIG_TEXT);
    EXPECT_FALSE(fs::exists(exe_file));

    EXPECT_EQ(load_config(files), AppConfig{});
    EXPECT_EQ(read_bytes(user_file), DEFAULT_CONFIG_TEXT);

    std::string edited(DEFAULT_CONFIG_TEXT);
    // "width = 1280" is twelve characters long, so only the width value changes and the rest of
    // the default text stays as written.
    edited.replace(edited.find("width = 1280"), 12, "width = 1000");
    write_bytes(user_file, edited);
    EXPECT_EQ(load_config(files).window.width, 1000.0);
}

TEST_F(LoadConfig, PartialFileTakesTheDefaultsForTheRest) {
    write_bytes(exe_file, "[window]\nwidth = 1000\n");
    AppConfig expected;
    expected.window.width = 1000.0;
    EXPECT_EQ(load_config(files), expected);
    // A usable file in the executable folder ends the search, so the per-user folder is never
    // created.
    EXPECT_FALSE(fs::exists(user_dir));

    // An empty file still counts as usable and gives the defaults without falling through.
    write_bytes(exe_file, "");
    EXPECT_EQ(load_config(files), AppConfig{});
    EXPECT_FALSE(fs::exists(user_dir));
}

// The user file's height and name are ignored entirely, so height keeps its default of 800 rather
// than 600.
TEST_F(LoadConfig, CandidatesAreNeverMerged) {
    write_bytes(exe_file, "[window]\nwidth = 1000\n");
    fs::create_directories(user_dir);
    write_bytes(user_file, "[app]\nname = \"Other\"\n[window]\nheight = 600\n");
    const AppConfig config = load_config(files);
    EXPECT_EQ(config.window.width, 1000.0);
    EXPECT_EQ(config.window.height, 800.0);
    EXPECT_EQ(config.app.name, "KIV - ERP");
}

struct UnusableCase {
    const char* what;
    std::string text;
};

class UnusableFile : public ConfigFolders, public ::testing::WithParamInterface<UnusableCase> {};

// Whatever makes the executable-folder file unusable, the per-user file is read and the bad file
// keeps its exact bytes.
TEST_P(UnusableFile, FallsThroughToTheNextCandidate) {
    write_bytes(exe_file, GetParam().text);
    fs::create_directories(user_dir);
    write_bytes(user_file, GOOD_USER_FILE);
    EXPECT_EQ(load_config(files).app.name, "Per-user");
    EXPECT_EQ(read_bytes(exe_file), GetParam().text);
}

// The cases cover TOML that fails to parse, text that is not strict UTF-8, and values or sections
// of the wrong type. Any of them must make the whole file unusable.
INSTANTIATE_TEST_SUITE_P(
    Reader, UnusableFile,
    ::testing::Values(
        UnusableCase{"syntax error", "[window\nwidth = 1\n"},
        UnusableCase{"key defined twice", "[window]\nwidth = 1\nwidth = 2\n"},
        UnusableCase{"table defined twice", "[app]\nname = \"a\"\n[app]\n"},
        UnusableCase{"code page byte", "[app]\nname = \"Jos\xE9\"\n"},
        UnusableCase{"surrogate in UTF-8 form", "[app]\nname = \"\xED\xA0\x80\"\n"},
        UnusableCase{"second byte-order mark", "\xEF\xBB\xBF\xEF\xBB\xBF[app]\n"},
        UnusableCase{"control character in a string", std::string("[app]\nname = \"a\0b\"\n", 20)},
        UnusableCase{"letter outside a string", "[app]\n\u00E9 = 1\n"},
        UnusableCase{"string width", "[window]\nwidth = \"1280\"\n"},
        UnusableCase{"integer remember_size", "[window]\nremember_size = 1\n"},
        UnusableCase{"date width", "[window]\nwidth = 1979-05-27\n"},
        UnusableCase{"integer name", "[app]\nname = 5\n"},
        UnusableCase{"table name", "[app.name]\nx = 1\n"},
        UnusableCase{"boolean theme", "[chrome]\ntheme = true\n"},
        UnusableCase{"string show_tab_search", "[chrome]\nshow_tab_search = \"no\"\n"},
        UnusableCase{"float close_to_tray", "[behavior]\nclose_to_tray = 1.0\n"},
        UnusableCase{"array of tables", "[[window]]\nwidth = 1\n"},
        UnusableCase{"string section", "app = \"KIV\"\n"},
        UnusableCase{"integer section", "window = 1280\n"},
        UnusableCase{"float section", "behavior = 1.5\n"},
        UnusableCase{"boolean section", "chrome = true\n"},
        UnusableCase{"array element of the wrong type", "window = [\"wide\"]\n"},
        UnusableCase{"integer remember_size by position", "window = [1, 2, 3]\n"},
        UnusableCase{"inline table in an array", "window = [{ width = 1 }]\n"}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so every other character of
        // the description becomes an underscore; "key defined twice" becomes key_defined_twice.
        std::string name;
        for (const char c : std::string(info.param.what)) {
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

TEST_F(LoadConfig, FolderInPlaceOfTheFileFallsThrough) {
    // A folder where config.toml should be is treated like an unreadable file, and the next
    // candidate is read.
    fs::create_directories(exe_file);
    fs::create_directories(user_dir);
    write_bytes(user_file, GOOD_USER_FILE);
    EXPECT_EQ(load_config(files).app.name, "Per-user");
}

TEST_F(LoadConfig, BrokenUserFileIsLeftUntouchedByLoadAndSave) {
    fs::create_directories(user_dir);
    const std::string broken = "[window]\nwidth = 1280\nheight = oops\n";
    write_bytes(user_file, broken);
    // A broken file gives the defaults without being replaced by the default text.
    EXPECT_EQ(load_config(files), AppConfig{});
    EXPECT_EQ(read_bytes(user_file), broken);

    // The broken file was the candidate found, so the save must neither rewrite it nor write to
    // the executable folder instead.
    save_window_size(files, 1500, 900);
    EXPECT_EQ(read_bytes(user_file), broken);
    EXPECT_EQ(folder_entries(user_dir), std::vector<std::string>{"config.toml"});
    EXPECT_FALSE(fs::exists(exe_file));
}

TEST_F(LoadConfig, UnknownFoldersLeaveTheirCandidateOut) {
    RealConfigFs no_roaming({exe_dir, std::nullopt});
    RealConfigFs no_exe({std::nullopt, roaming_dir});
    RealConfigFs neither({std::nullopt, std::nullopt});
    // A candidate appears only when its folder is known, and the executable-folder file always
    // comes first.
    EXPECT_EQ(config_paths(files), (std::vector<fs::path>{exe_file, user_file}));
    EXPECT_EQ(config_paths(no_roaming), std::vector<fs::path>{exe_file});
    EXPECT_EQ(config_paths(no_exe), std::vector<fs::path>{user_file});
    EXPECT_TRUE(config_paths(neither).empty());

    // Without a roaming folder nothing is created and a save has nowhere to go.
    EXPECT_EQ(load_config(no_roaming), AppConfig{});
    // With no executable-folder file and no roaming folder, neither load nor save may create
    // anything.
    save_window_size(no_roaming, 1500, 900);
    EXPECT_TRUE(folder_entries(exe_dir).empty());
    EXPECT_TRUE(folder_entries(roaming_dir).empty());
}

TEST(RealFolders, AreTheExecutablesFolderAndTheXdgConfigFolder) {
    testing::TempFolder config_home;
    ::setenv("XDG_CONFIG_HOME", config_home.path().c_str(), 1);
    const auto paths = config_paths();
    ASSERT_EQ(paths.size(), 2u);
    // The executable's folder is found through /proc/self/exe.
    EXPECT_EQ(paths[0], fs::read_symlink("/proc/self/exe").parent_path() / "config.toml");
    EXPECT_EQ(paths[1], config_home.path() / "KIV Desktop" / "config.toml");
}

class SaveWindowSize : public ConfigFolders {};

TEST_F(SaveWindowSize, WritesTheWholeRecordInTheWriterFormat) {
    EXPECT_EQ(load_config(files), AppConfig{});
    // The load before this wrote the default file, so the save rewrites it and 1536.8 must read
    // back exactly.
    save_window_size(files, 1536.8, 864);
    EXPECT_EQ(read_bytes(user_file), written_default_with_size("1536.8", "864.0"));
    const AppConfig loaded = load_config(files);
    EXPECT_EQ(loaded.window.width, 1536.8);
    EXPECT_EQ(loaded.window.height, 864.0);
}

TEST_F(SaveWindowSize, WithNoFileAnywhereWritesTheSizeToThePerUserFile) {
    save_window_size(files, 1536.8, 864);
    EXPECT_EQ(read_bytes(user_file), written_default_with_size("1536.8", "864.0"));
    EXPECT_FALSE(fs::exists(exe_file));
}

// load_config first writes the default file with remember_size on. That file is then overwritten
// by hand, and the save must leave those bytes, comment included, untouched.
TEST_F(SaveWindowSize, WritesNothingOnceRememberSizeIsOffInTheFile) {
    EXPECT_TRUE(load_config(files).window.remember_size);
    const std::string switched_off = "[window]\nremember_size = false # by hand\n";
    write_bytes(user_file, switched_off);
    save_window_size(files, 1500, 900);
    EXPECT_EQ(read_bytes(user_file), switched_off);
}

// The executable-folder file wins, so it is rewritten from the parsed record. That drops the
// comment and the unknown key extra and leaves the per-user file as it was.
TEST_F(SaveWindowSize, RewritesTheExecutablesFolderFileWhenBothExist) {
    write_bytes(exe_file, "# mine\n[app]\nname = \"Beside\"\nextra = 1\n");
    fs::create_directories(user_dir);
    write_bytes(user_file, GOOD_USER_FILE);
    save_window_size(files, 1000, 700);

    AppConfig expected;
    expected.app.name = "Beside";
    expected.window.width = 1000;
    expected.window.height = 700;
    const std::string text = read_bytes(exe_file);
    EXPECT_EQ(text.find('#'), std::string::npos);
    EXPECT_EQ(text.find("extra"), std::string::npos);
    EXPECT_EQ(load_config(files), expected);
    EXPECT_EQ(read_bytes(user_file), GOOD_USER_FILE);
}

TEST_F(SaveWindowSize, SkipsABrokenFileInTheExecutablesFolder) {
    // The letter O in 1O00 makes the value invalid, so this file is unusable.
    const std::string broken = "[app]\nname = \"Beside\"\n[window]\nwidth = 1O00\n";
    write_bytes(exe_file, broken);
    fs::create_directories(user_dir);
    write_bytes(user_file, GOOD_USER_FILE);
    EXPECT_EQ(load_config(files).app.name, "Per-user");

    // The save neither touches the broken file nor moves on to the per-user file.
    save_window_size(files, 1000, 700);
    EXPECT_EQ(read_bytes(exe_file), broken);
    EXPECT_EQ(read_bytes(user_file), GOOD_USER_FILE);
}

TEST_F(SaveWindowSize, SkipsASizeThatWouldNotReadBack) {
    write_bytes(exe_file, "");
    // NaN is skipped as well. The folder holding one entry shows that neither skipped save left a
    // temporary.
    save_window_size(files, 1e300, 800);  // longer written out than the parser takes
    save_window_size(files, std::nan(""), 800);
    EXPECT_EQ(read_bytes(exe_file), "");
    EXPECT_EQ(folder_entries(exe_dir), std::vector<std::string>{"config.toml"});
}

}  // namespace
}  // namespace kiv
