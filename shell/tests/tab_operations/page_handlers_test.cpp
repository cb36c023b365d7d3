// The tab web views' page events flowing into the tab records as "tab:updated", and the theme
// observer and probe after a finished load.
#include <gtest/gtest.h>

#include "host/sim.hpp"
#include "shell_test_support.hpp"
#include "tab_operations/page_handlers.hpp"
#include "tab_operations/tab_operations.hpp"
#include "theme/theme_scripts.hpp"

namespace kiv {
namespace {

using testing::MiniShell;

class ShellPageHandlers : public ::testing::Test {
  protected:
    void SetUp() override {
        tab = shell.open_tab("https://app.example/start");
        label = "tab-" + tab.id;
    }
    std::vector<nlohmann::json> updates() const {
        return testing::events_named(shell.sim(), "tab:updated");
    }
    host::Url url(const std::string& text) const { return *host::parse_url(text); }

    MiniShell shell;
    TabInfo tab;
    std::string label;
};

TEST_F(ShellPageHandlers, TitlesAreStoredAsTheyComeAndABlankOneShowsTheAddress) {
    struct Case {
        std::string title;
        std::string stored;
    };
    // Titles are stored exactly as given, surrounding spaces included; only an all-blank title
    // falls back to the address. That includes one made of a tab and a no-break space, U+00A0. The
    // tab is the only one, so each update is marked active.
    for (const Case& c :
         {Case{"Painel", "Painel"}, Case{"  Painel  ", "  Painel  "},
          Case{"", "https://app.example/start"}, Case{" \t\u00a0", "https://app.example/start"}}) {
        shell.sim().fire_title_change(label, c.title);
        auto last = updates().back();
        EXPECT_EQ(last["title"], c.stored) << '[' << c.title << ']';
        EXPECT_EQ(last["id"], tab.id);
        EXPECT_EQ(last["active"], true);
    }
}

// No deduplication: an unchanged title still produces a second update.
TEST_F(ShellPageHandlers, SameTitleTwiceIsAnnouncedTwice) {
    shell.sim().fire_title_change(label, "Painel");
    shell.sim().fire_title_change(label, "Painel");
    EXPECT_EQ(updates().size(), 2u);
}

// Started sets the loading flag and the new address. Finished with about:blank clears the flag but
// keeps the previous address. The count of 2 shows that each load event gives exactly one update.
TEST_F(ShellPageHandlers, LoadsSetTheFlagAndKeepTheAddressForBlankPages) {
    shell.sim().fire_page_load(label, host::PageLoadKind::Started, url("https://app.example/next"));
    EXPECT_EQ(updates().back()["loading"], true);
    EXPECT_EQ(updates().back()["url"], url("https://app.example/next").str());

    shell.sim().fire_page_load(label, host::PageLoadKind::Finished, url("about:blank"));
    EXPECT_EQ(updates().back()["loading"], false);
    EXPECT_EQ(updates().back()["url"], url("https://app.example/next").str());
    EXPECT_EQ(updates().size(), 2u);
}

// The observer must be missing after Started and present after Finished. The probe must then
// appear at or after the observer's position, so the probe runs once the observer is in place.
TEST_F(ShellPageHandlers, FinishedLoadInjectsTheObserverThenProbes) {
    shell.sim().fire_page_load(label, host::PageLoadKind::Started, url("https://app.example/next"));
    auto scripts = [&] { return shell.sim().webview(label)->scripts; };
    auto before = scripts();
    EXPECT_EQ(std::count(before.begin(), before.end(), THEME_OBSERVER_SCRIPT), 0);

    shell.sim().fire_page_load(label, host::PageLoadKind::Finished,
                               url("https://app.example/next"));
    auto after = scripts();
    auto observer = std::find(after.begin(), after.end(), THEME_OBSERVER_SCRIPT);
    ASSERT_NE(observer, after.end());
    EXPECT_NE(std::find(observer, after.end(), THEME_PROBE_SCRIPT), after.end());
}

// The calls run on the loop, as page events do; an id the registry does not hold adds no native
// event. After `close_tab`, the closed tab's own id is unknown in the same way.
TEST_F(ShellPageHandlers, EventsOfAnUnknownTabEmitNothing) {
    std::size_t before = shell.sim().native_events().size();
    shell.sim().run_on_loop([&] {
        shell.tabs().set_tab_title("not-a-tab", "x");
        shell.tabs().update_tab_load_state("not-a-tab", false, "https://x.example/");
    });
    EXPECT_EQ(shell.sim().native_events().size(), before);
    // A tab that was closed while its page still talks.
    ASSERT_TRUE(close_tab(shell.tabs(), tab.id));
    std::size_t after_close = shell.sim().native_events().size();
    shell.sim().run_on_loop([&] { shell.tabs().set_tab_title(tab.id, "late"); });
    EXPECT_EQ(shell.sim().native_events().size(), after_close);
}

// `fire_page_failure` returns the page shown instead. The page carries the reason's message and
// the failed address, and the view records exactly that one page.
TEST_F(ShellPageHandlers, APageThatFailsGivesWayToTheShellsPage) {
    auto page = shell.sim().fire_page_failure(
        label, {"https://app.example/start", host::PageFailureReason::ConnectionRefused});
    ASSERT_TRUE(page);
    EXPECT_NE(page->find("O servidor recusou a conexão."), std::string::npos);
    EXPECT_NE(page->find(">https://app.example/start</p>"), std::string::npos);
    EXPECT_EQ(shell.sim().webview(label)->failed_pages, std::vector<std::string>{*page});

    // The chrome's own view gets the shell's page too, for a process that keeps ending.
    auto chrome = shell.sim().fire_page_failure(
        "main", {"kiv://localhost/index.html", host::PageFailureReason::ProcessEnded});
    ASSERT_TRUE(chrome);
    EXPECT_NE(chrome->find("O processo desta página terminou"), std::string::npos);

    // The toolbar's reload loads the failed address again: the web view's own reload.
    ASSERT_TRUE(reload_tab(shell.tabs()));
    ASSERT_TRUE(shell.sim().sync());
    EXPECT_EQ(shell.sim().webview(label)->reload_count, 1);
}

}  // namespace
}  // namespace kiv
