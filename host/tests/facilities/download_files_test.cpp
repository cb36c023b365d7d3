// A download's files in a real folder: the temporary file is always a new one, the move to the
// final name never replaces a file (one a user had, one that appeared meanwhile, or a link),
// and a missing folder is made private.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "facilities/downloads/download_files.hpp"

namespace fs = std::filesystem;
using namespace host::facilities;

namespace {

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class DownloadFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX suffix in place and creates the folder, so each test gets
        // its own empty root.
        std::string pattern = (fs::temp_directory_path() / "kiv-downloads-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing during teardown.
        fs::remove_all(root, ec);
    }
    // A finished download: its temporary file with the bytes, moved into place.
    fs::path download(const fs::path& folder, const std::string& name, const std::string& bytes) {
        auto temp = create_download_temp(folder, name);
        EXPECT_TRUE(temp) << temp.error().message;
        write_file(*temp, bytes);
        auto placed = move_download_into_place(*temp, folder, name);
        EXPECT_TRUE(placed) << placed.error().message;
        // The temporary name must not survive the move into place.
        EXPECT_FALSE(fs::exists(*temp));
        // An empty path on failure makes the caller's comparison fail visibly instead of reading
        // an unset value.
        return placed ? *placed : fs::path();
    }
    // Lists the bare names in one folder, so a leftover .part file would show up as an extra
    // entry.
    std::set<std::string> names(const fs::path& folder) const {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder))
            found.insert(entry.path().filename().string());
        return found;
    }

    fs::path root;
};

TEST_F(DownloadFiles, TheSameReportTwiceLeavesTheUsersFileAndTwoNewOnes) {
    write_file(root / "relatorio.csv", "the user's own\n");
    // relatorio.csv is the user's own, so the first download takes the next free name with " (1)"
    // before the extension, and the second, finding both taken, takes " (2)".
    EXPECT_EQ(download(root, "relatorio.csv", "first\n"), root / "relatorio (1).csv");
    EXPECT_EQ(download(root, "relatorio.csv", "second\n"), root / "relatorio (2).csv");
    EXPECT_EQ(read_file(root / "relatorio.csv"), "the user's own\n");
    EXPECT_EQ(read_file(root / "relatorio (1).csv"), "first\n");
    EXPECT_EQ(read_file(root / "relatorio (2).csv"), "second\n");
    EXPECT_EQ(names(root),
              (std::set<std::string>{"relatorio.csv", "relatorio (1).csv", "relatorio (2).csv"}));
}

// The name is free when the temporary file is made and taken only before the move, so the check
// for a free name must happen at the move itself.
TEST_F(DownloadFiles, ANameTakenWhileTheBytesCameIsNotReplaced) {
    auto temp = create_download_temp(root, "notes.txt");
    ASSERT_TRUE(temp);
    write_file(*temp, "downloaded\n");
    // Another program writes the name after the download began.
    write_file(root / "notes.txt", "written meanwhile\n");
    auto placed = move_download_into_place(*temp, root, "notes.txt");
    ASSERT_TRUE(placed);
    EXPECT_EQ(*placed, root / "notes (1).txt");
    EXPECT_EQ(read_file(root / "notes.txt"), "written meanwhile\n");
}

TEST_F(DownloadFiles, ALinkAtTheNameIsNeitherFollowedNorReplaced) {
    const fs::path elsewhere = root / "elsewhere";
    fs::create_directory(elsewhere);
    // A dangling link: fs::exists follows it and reports false, yet the name is occupied, so the
    // download must land in run (1).sh and nothing may appear at the link's target.
    fs::create_symlink(elsewhere / "target.sh", root / "run.sh");  // dangling
    EXPECT_EQ(download(root, "run.sh", "echo\n"), root / "run (1).sh");
    EXPECT_TRUE(fs::is_symlink(root / "run.sh"));
    EXPECT_FALSE(fs::exists(elsewhere / "target.sh"));

    // Removing what a failed download left takes the link away, never what it points to.
    write_file(elsewhere / "kept", "kept\n");
    fs::create_symlink(elsewhere / "kept", root / "left.part");
    remove_download_leftover(root / "left.part");
    EXPECT_FALSE(fs::is_symlink(root / "left.part"));
    EXPECT_EQ(read_file(elsewhere / "kept"), "kept\n");
}

TEST_F(DownloadFiles, TemporaryFilesAreNewEmptyFilesOfTheirOwn) {
    // The umask can only be read by setting it, so it is set once and put straight back; the
    // expected file mode is 0666 less the mask, for example 0644 for a mask of 0022.
    const mode_t mask = ::umask(0022);
    ::umask(mask);
    std::set<fs::path> seen;
    for (int i = 0; i < 20; ++i) {
        auto temp = create_download_temp(root, "a.csv");
        ASSERT_TRUE(temp) << temp.error().message;
        // insert reports false for a path already seen, so twenty calls must give twenty distinct
        // files.
        EXPECT_TRUE(seen.insert(*temp).second) << *temp;
        EXPECT_EQ(temp->parent_path(), root);
        const std::string name = temp->filename().string();
        // Names take the form a.csv.<unique part>.part, beside the final name.
        EXPECT_TRUE(name.starts_with("a.csv.") && name.ends_with(".part")) << name;
        struct stat info {};
        // lstat rather than stat, so a link at the temporary name would show as a link and fail
        // the regular-file check.
        ASSERT_EQ(::lstat(temp->c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_size, 0);
        EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
    }
    // Creating a temporary file does not make a missing folder; it returns an error.
    EXPECT_FALSE(create_download_temp(root / "missing", "a.csv"));
}

TEST_F(DownloadFiles, AMissingFolderIsMadePrivateAndAnExistingOneKeepsItsMode) {
    const fs::path made = root / "home" / "Downloads";
    // Both root/home and root/home/Downloads are missing, so the call has to make the parent as
    // well.
    ASSERT_TRUE(prepare_download_folder(made));
    struct stat info {};
    ASSERT_EQ(::stat(made.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const fs::path shared = root / "shared";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 0755);
    // An existing folder is accepted as it is; its 0755 mode stays.
    ASSERT_TRUE(prepare_download_folder(shared));
    ASSERT_EQ(::stat(shared.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);

    write_file(root / "plain", "a file\n");
    // A plain file in the folder's place is refused, its path is named in the message, and its
    // contents are left untouched.
    auto refused = prepare_download_folder(root / "plain");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find(root / "plain"), std::string::npos)
        << refused.error().message;
    EXPECT_EQ(read_file(root / "plain"), "a file\n");
}

}  // namespace
