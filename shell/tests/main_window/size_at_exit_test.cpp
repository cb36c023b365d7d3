// The window size of a drag is on the disk however the program ends: every way out waits for
// the saver's pending save first. Also the start's removal of temporaries that killed saves left.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "host/process.hpp"
#include "host/sim.hpp"
#include "main_window/layout.hpp"
#include "main_window/window_size_saving.hpp"
#include "shell_test_support.hpp"

namespace kiv {
namespace {

using testing::ConfigText;
using testing::ShellApp;

constexpr unsigned FIRST_WIDTH = 1000;
constexpr unsigned EVENTS = 40;
constexpr char NEWEST_WIDTH[] = "width = 1039.0\n";

// An edge drag: the first size is saved at once, the later ones wait for the saver's next turn.
void drag(ShellApp& shell) {
    for (unsigned i = 0; i < EVENTS; ++i)
        shell.sim().resize_window(MAIN_LABEL, {FIRST_WIDTH + i, 700});
}

bool newest_size_on_disk() {
    auto text = testing::read_config_file();
    return text && text->find(NEWEST_WIDTH) != std::string::npos &&
           text->find("height = 700.0\n") != std::string::npos;
}

host::sim::PageCallSpec page_exit(int code) {
    return {.key = "plugin:process|exit", .args_json = "{\"code\":" + std::to_string(code) + "}"};
}

TEST(ShellSizeAtExit, TheLoopsEndsSaveTheNewestSize) {
    struct Case {
        const char* name;
        bool close_to_tray;
        std::function<void(ShellApp&)> end;
    };
    const Case cases[] = {
        {"the page's exit", false, [](ShellApp& shell) { shell.sim().call(page_exit(0)); }},
        {"the page's restart", true,
         [](ShellApp& shell) { shell.sim().call({.key = "plugin:process|restart"}); }},
        {"the system's close without close_to_tray", false,
         [](ShellApp& shell) { shell.sim().request_close(MAIN_LABEL); }},
    };
    for (const Case& c : cases) {
        ShellApp shell(ConfigText{.width = 900, .height = 600, .close_to_tray = c.close_to_tray});
        drag(shell);
        c.end(shell);
        ASSERT_TRUE(shell.test_app().wait_for_end()) << c.name;
        EXPECT_TRUE(newest_size_on_disk()) << c.name << ": " << *testing::read_config_file();
    }
}

// Each child drags and ends the process its own way; the parent then reads the file it left.
class ShellSizeAtExitDeath : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    static void drag_then(bool close_to_tray, const std::function<void(ShellApp&)>& end) {
        ShellApp shell(ConfigText{.width = 900, .height = 600, .close_to_tray = close_to_tray});
        drag(shell);
        end(shell);
        // A signal is handled on another thread; this one must not end the child meanwhile.
        for (;;)
            ::pause();
    }
};

TEST_F(ShellSizeAtExitDeath, QuitPathsSaveTheNewestSize) {
    EXPECT_EXIT(drag_then(true, [](ShellApp& shell) { shell.sim().pick_tray_menu("tray-quit"); }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(newest_size_on_disk()) << "the tray's Sair";
    EXPECT_EXIT(drag_then(true, [](ShellApp& shell) { shell.sim().call({.key = "quit_app"}); }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(newest_size_on_disk()) << "quit_app";
    EXPECT_EXIT(
        drag_then(false, [](ShellApp& shell) { shell.sim().call({.key = "window_close"}); }),
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(newest_size_on_disk()) << "the close button without close_to_tray";
    // The installer's start after an update ends the process the same way.
    EXPECT_EXIT(drag_then(true, [](ShellApp&) { host::exit_process(0); }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(newest_size_on_disk()) << "exit_process";
}

TEST_F(ShellSizeAtExitDeath, TerminationSignalsSaveTheNewestSizeAndStillEndTheProgram) {
    for (int number : {SIGTERM, SIGINT}) {
        EXPECT_EXIT(drag_then(true, [number](ShellApp&) { ::raise(number); }),
                    ::testing::KilledBySignal(number), "");
        EXPECT_TRUE(newest_size_on_disk()) << "signal " << number;
    }
}

TEST(ShellSizeAtStart, TemporariesOfKilledSavesAreRemoved) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(testing::config_file_path()).parent_path();
    fs::create_directories(folder);
    const fs::path stale = folder / ".config.toml.0badf00d.tmp";
    const fs::path other = folder / "notes.txt";
    for (const fs::path& file : {stale, other})
        std::ofstream(file) << "x";
    ShellApp shell;
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(other));
    fs::remove(other);
}

}  // namespace
}  // namespace kiv
