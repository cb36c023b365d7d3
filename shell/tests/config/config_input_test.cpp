// What loading does with hostile things standing at a candidate's place: files that must not
// be opened or read whole, and values that no window can take.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config.hpp"
#include "config/config_checks.hpp"
#include "config_test_support.hpp"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using testing::ConfigFolders;
using testing::folder_entries;
using testing::read_bytes;
using testing::write_bytes;

// One parameterised case: what stands at the per-user file, and the width, height and name the
// loaded configuration must then hold.
struct InputCase {
    const char* what;
    // Puts something at the per-user candidate's place.
    std::function<void(const fs::path& file)> place;
    // The cases expect 1280, 800 and "KIV - ERP" wherever the file gives no usable value. A bad
    // value is replaced alone: a negative width still keeps a height of 700.
    double width;
    double height;
    std::string name;
    // A piece of the one line on standard error; empty when there must be none.
    std::string line;
};

// The placer copies content, so it outlives the argument it was made from.
std::function<void(const fs::path&)> text(std::string content) {
    return [content](const fs::path& file) { write_bytes(file, content); };
}

// The values are written unquoted, so "nan", "-nan", "inf" and huge literals reach the parser as
// numbers, not strings.
std::function<void(const fs::path&)> window(const std::string& width, const std::string& height) {
    return text("[window]\nwidth = " + width + "\nheight = " + height + "\n");
}

// Truncating an empty file to size gives a file that large without any bytes being written, even
// at 8 GiB.
std::function<void(const fs::path&)> sparse_file(off_t size) {
    return [size](const fs::path& file) {
        write_bytes(file, "");
        ASSERT_EQ(::truncate(file.c_str(), size), 0);
    };
}

// One byte over and exactly at MAX_NAME_BYTES, so that both sides of the limit are tested.
const std::string LONG_NAME(MAX_NAME_BYTES + 1, 'n');
const std::string LONGEST_NAME(MAX_NAME_BYTES, 'n');
const std::string NOT_READ = "is not a regular file";
// The message gives the file limit as 1048576 bytes, which is 1 MiB.
const std::string TOO_LARGE = "is larger than 1048576 bytes";
const std::string SIZE_REPLACED = "is not one a window can have";

class ConfigInput : public ConfigFolders, public ::testing::WithParamInterface<InputCase> {};

// The inode and mode are recorded before loading, so the end can show that what stands at the path
// was neither replaced nor changed.
TEST_P(ConfigInput, LoadsUsableValuesAndSaysWhatItReplaced) {
    const InputCase& input = GetParam();
    fs::create_directories(user_dir);
    input.place(user_file);
    struct stat before {};
    ASSERT_EQ(::lstat(user_file.c_str(), &before), 0);

    std::vector<std::string> lines;
    // The callback collects each reported line instead of letting it reach standard error.
    const AppConfig config =
        load_config(files, [&lines](const std::string& line) { lines.push_back(line); });

    EXPECT_EQ(config.window.width, input.width);
    EXPECT_EQ(config.window.height, input.height);
    EXPECT_EQ(config.app.name, input.name);
    if (input.line.empty()) {
        // lines.front() is only evaluated when the expectation fails, and that happens only when
        // lines is not empty.
        EXPECT_TRUE(lines.empty()) << lines.front();
    } else {
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(input.line), std::string::npos) << lines[0];
        // The one line must start with "config: " and the path it is about.
        EXPECT_TRUE(lines[0].starts_with("config: " + user_file.string())) << lines[0];
    }
    // What stands there is left as it was: never written over, never replaced.
    struct stat after {};
    ASSERT_EQ(::lstat(user_file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    // No temporary or other extra file may be left beside the candidate.
    EXPECT_EQ(folder_entries(user_dir), std::vector<std::string>{"config.toml"});
}

// The comment case is exactly at the limit: the 23 bytes before the x's, MAX_CONFIG_FILE_BYTES −
// 24 x's and the final newline add up to MAX_CONFIG_FILE_BYTES. The size cases keep 200 and 32767
// but replace 199.9 and 32767.5.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ConfigInput,
    ::testing::Values(
        // Not opened at all: opening waits for a writer that never comes.
        InputCase{"named pipe",
                  [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, 1280,
                  800, "KIV - ERP", NOT_READ},
        InputCase{"link to an endless device",
                  [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }, 1280, 800,
                  "KIV - ERP", NOT_READ},
        InputCase{"folder", [](const fs::path& file) { fs::create_directory(file); }, 1280, 800,
                  "KIV - ERP", NOT_READ},
        InputCase{"8 GiB sparse file", sparse_file(off_t{8} << 30), 1280, 800, "KIV - ERP",
                  TOO_LARGE},
        InputCase{"one byte over the limit", sparse_file(MAX_CONFIG_FILE_BYTES + 1), 1280, 800,
                  "KIV - ERP", TOO_LARGE},
        InputCase{
            "a whole mebibyte of comment",
            text("[window]\nwidth = 1000\n#" + std::string(MAX_CONFIG_FILE_BYTES - 24, 'x') + "\n"),
            1000, 800, "KIV - ERP", ""},
        InputCase{"negative width", window("-1000", "700"), 1280, 700, "KIV - ERP", SIZE_REPLACED},
        InputCase{"zero size", window("0", "0"), 1280, 800, "KIV - ERP", SIZE_REPLACED},
        InputCase{"nan width", window("nan", "700"), 1280, 700, "KIV - ERP", SIZE_REPLACED},
        InputCase{"negative nan height", window("1000", "-nan"), 1000, 800, "KIV - ERP",
                  SIZE_REPLACED},
        InputCase{"infinite width", window("inf", "700"), 1280, 700, "KIV - ERP", SIZE_REPLACED},
        InputCase{"1e308 height", window("1000", "1e308"), 1000, 800, "KIV - ERP", SIZE_REPLACED},
        InputCase{"3e9 width", window("3e9", "700"), 1280, 700, "KIV - ERP", SIZE_REPLACED},
        InputCase{"0.4 size", window("0.4", "0.4"), 1280, 800, "KIV - ERP", SIZE_REPLACED},
        InputCase{"largest integer width", window("9223372036854775807", "800"), 1280, 800,
                  "KIV - ERP", SIZE_REPLACED},
        InputCase{"just below the minimum", window("199.9", "186.5"), 1280, 800, "KIV - ERP",
                  SIZE_REPLACED},
        InputCase{"just over the maximum", window("32767.5", "32768"), 1280, 800, "KIV - ERP",
                  SIZE_REPLACED},
        InputCase{"the smallest and largest sizes kept", window("200", "32767"), 200, 32767,
                  "KIV - ERP", ""},
        InputCase{"over-long name", text("[app]\nname = \"" + LONG_NAME + "\"\n"), 1280, 800,
                  "KIV - ERP", "more than 1024"},
        InputCase{"longest name kept", text("[app]\nname = \"" + LONGEST_NAME + "\"\n"), 1280, 800,
                  LONGEST_NAME, ""}),
    [](const auto& info) {
        // Gtest names may hold only letters, digits and underscores, so every other character
        // becomes '_'. For example, "8 GiB sparse file" becomes "8_GiB_sparse_file".
        std::string name;
        for (const char c : std::string(info.param.what)) {
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

class RefusedCandidate : public ConfigFolders {};

// A fifo at the executable folder's candidate is skipped with a single line, and loading goes on
// to the per-user file.
TEST_F(RefusedCandidate, InTheExecutablesFolderFallsThroughToTheUserFile) {
    ASSERT_EQ(::mkfifo(exe_file.c_str(), 0600), 0);
    fs::create_directories(user_dir);
    write_bytes(user_file, "[app]\nname = \"Per-user\"\n");
    std::vector<std::string> lines;
    EXPECT_EQ(
        load_config(files, [&lines](const std::string& line) { lines.push_back(line); }).app.name,
        "Per-user");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "config: " + exe_file.string() + " " + NOT_READ + "; skipped");
}

// Saving must leave the fifo where it is rather than putting a regular file in its place.
TEST_F(RefusedCandidate, IsNeverSavedOver) {
    fs::create_directories(user_dir);
    ASSERT_EQ(::mkfifo(user_file.c_str(), 0600), 0);
    save_window_size(files, 1000, 700);
    EXPECT_TRUE(fs::is_fifo(user_file));
    EXPECT_EQ(folder_entries(user_dir), std::vector<std::string>{"config.toml"});
}

// The name is over-long, but saving reports nothing and writes it back as it was. Only the width
// changes, and it is written with a decimal point.
TEST_F(RefusedCandidate, ASaveNeitherRepeatsTheLineNorReplacesTheUsersName) {
    fs::create_directories(user_dir);
    write_bytes(user_file, "[app]\nname = \"" + LONG_NAME + "\"\n");
    ::testing::internal::CaptureStderr();
    save_window_size(files, 1000, 700);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    const std::string saved = read_bytes(user_file);
    EXPECT_NE(saved.find(LONG_NAME), std::string::npos);
    EXPECT_NE(saved.find("width = 1000.0\n"), std::string::npos);
}

TEST(UnusableWindowSize, IsNeverSaved) {
    testing::TempFolder root;
    // Here the roaming folder is root itself, so the per-user file is created at root/KIV
    // Desktop/config.toml.
    RealConfigFs files({root.path() / "exe", root.path()});
    fs::create_directories(root.path() / "exe");
    const fs::path file = root.path() / "KIV Desktop" / "config.toml";
    // Only this first save writes the file; each unusable size after it must leave the file byte
    // for byte as it was.
    save_window_size(files, 1000, 700);
    const std::string saved = read_bytes(file);
    for (const auto& [width, height] : std::vector<std::pair<double, double>>{{0, 0},
                                                                              {std::nan(""), 700},
                                                                              {1000, INFINITY},
                                                                              {40000, 700},
                                                                              {199, 700},
                                                                              {1000, 150}}) {
        save_window_size(files, width, height);
        EXPECT_EQ(read_bytes(file), saved) << width << " x " << height;
    }
}

}  // namespace
}  // namespace kiv
