// The link opener's GIO side, against a handler registered for the test in a private XDG
// configuration: the address reaches the handler as one argument, untouched by any shell, and a
// scheme without a handler is an error, not a silent success.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "facilities/opener/link_opener.hpp"

namespace fs = std::filesystem;

namespace {

// Reads a whole text file; empty when it cannot be opened.
std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Builds a private desktop under a temporary root: a handler script, a desktop entry registering
// it for https links and a mimeapps.list making it the default. The system-wide XDG folders point
// at root/none, which is never created, so only this configuration is found.
class FakeDesktop {
  public:
    FakeDesktop() {
        std::string pattern = (fs::temp_directory_path() / "kiv-opener-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        fs::create_directories(root_ / "data" / "applications");
        fs::create_directories(root_ / "config");
        const fs::path handler = root_ / "handler.sh";
        // The script writes the argument count and then each argument on its own line into
        // opened.tmp, then renames it to opened, so the file appears only once complete and the
        // test's poll never reads half of it.
        std::ofstream(handler) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '"
                               << (root_ / "opened").string() << ".tmp'\n"
                               << "mv '" << (root_ / "opened").string() << ".tmp' '"
                               << (root_ / "opened").string() << "'\n";
        fs::permissions(handler, fs::perms::owner_all);
        // %u passes the link to the handler as a single argument; NoDisplay keeps the entry out of
        // menus.
        std::ofstream(root_ / "data" / "applications" / "kiv-test-opener.desktop")
            << "[Desktop Entry]\nType=Application\nName=KIV test opener\nExec=" << handler.string()
            << " %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n";
        std::ofstream(root_ / "config" / "mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/https=kiv-test-opener.desktop\n";
        // GIO reads these once, at its first use in the process.
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (root_ / "none").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (root_ / "none").c_str(), 1);
    }
    ~FakeDesktop() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path opened() const { return root_ / "opened"; }
    fs::path root() const { return root_; }

  private:
    fs::path root_;
};

}  // namespace

TEST(GtkLinkOpener, AddressReachesTheHandlerAsOneArgument) {
    FakeDesktop desktop;
    const fs::path canary = desktop.root() / "canary";
    // Shell syntax throughout: $(touch …) would create the canary, ; & | would split commands and
    // $HOME would expand, if any shell ever saw the address.
    const std::string text =
        "https://example.com/$(touch%20" + canary.string() + ")/a;b&c|d?q=1&r=$HOME#frag";
    auto url = host::parse_url(text);
    ASSERT_TRUE(url.has_value()) << url.error().message;
    auto opened = host::facilities::open_with_default_handler(*url);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    // Polls up to 100 × 50 ms = 5 s, since the handler runs as a separate process.
    for (int i = 0; i < 100 && !fs::exists(desktop.opened()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The first line is $#, so "1" means exactly one argument, and that argument must equal the
    // parsed URL's own string form.
    EXPECT_EQ(read_file(desktop.opened()), "1\n" + url->str() + "\n");
    EXPECT_FALSE(fs::exists(canary)) << "part of the address was run";
}

TEST(GtkLinkOpener, SchemeWithoutHandlerIsAnError) {
    FakeDesktop desktop;
    // The private configuration registers only https and hides the system folders, so tel has no
    // handler at all.
    auto url = host::parse_url("tel:+5511999999999");
    ASSERT_TRUE(url.has_value());
    auto opened = host::facilities::open_with_default_handler(*url);
    ASSERT_FALSE(opened.has_value());
    EXPECT_NE(opened.error().message.find("tel:+5511999999999"), std::string::npos)
        << opened.error().message;
}

TEST(GtkLinkOpener, PageScriptIsEmbedded) {
    // Checks only that the embedded script names the opener command and the _blank target.
    const auto script = host::facilities::link_opener_page_script();
    EXPECT_NE(script.find("plugin:opener|open_url"), std::string_view::npos);
    EXPECT_NE(script.find("_blank"), std::string_view::npos);
}
