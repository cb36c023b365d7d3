// What a page in a tab may open and where it may go: new windows become tabs only for web
// addresses and within the page's budget, no tab ever shows the application's own pages, and
// the chrome's own view shows nothing else.
#include <gtest/gtest.h>

#include "host/sim.hpp"
#include "page_policy/new_window_budget.hpp"
#include "shell_test_support.hpp"
#include "tab_operations/new_window_tab.hpp"
#include "tab_operations/tab_operations.hpp"

namespace kiv {
namespace {

using testing::MiniShell;

// Counts every "tab:created" event the sim has recorded since start-up, so callers take it before
// an action and compare after.
std::size_t created_count(const host::sim::Sim& sim) {
    return testing::events_named(sim, "tab:created").size();
}

std::vector<std::string> new_lines(const host::sim::Sim& sim, std::size_t before) {
    auto lines = sim.stderr_lines();
    return {lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()};
}

// Every row must get Deny from the host, because the shell makes any tab itself and never lets the
// host open a window. Web schemes become an active tab and log nothing; every other row creates
// nothing and logs one line naming its scheme.
TEST(ShellNewWindowAddress, OnlyWebAddressesBecomeTabs) {
    struct Case {
        const char* address;
        const char* refused_scheme;  // null: opens a tab
    };
    const Case cases[] = {
        {"https://popup.example/x", nullptr},
        {"http://popup.example/y?q=1", nullptr},
        {"HTTPS://upper.example/", nullptr},
        {"file:///etc/passwd", "file"},
        {"data:text/html,<script>alert(1)</script>", "data"},
        {"javascript:alert(document.cookie)", "javascript"},
        {"blob:https://popup.example/4f1c0a9e-2d7b-4c1e-9a55-0d3c2b1a0f99", "blob"},
        {"about:blank", "about"},
        {"kiv://localhost/index.html", "kiv"},
        {"ftp://files.example/a.txt", "ftp"},
        {"mailto:someone@example.com", "mailto"},
    };
    // One shell serves every row, so each row's checks are made against counts taken just before
    // it fires.
    MiniShell shell;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // A fresh opener each time, so no row spends another row's budget.
        TabInfo opener = shell.open_tab("https://opener.example/");
        // The sync lets the opener's own creation event land before the count is taken; otherwise
        // it could be counted as the popup's tab.
        ASSERT_TRUE(shell.sim().sync());
        std::size_t created = created_count(shell.sim());
        std::size_t lines = shell.sim().stderr_lines().size();
        std::size_t windows = shell.sim().windows().size();

        // Every address here parses, so a refusal can only come from the scheme rule, not from
        // parsing.
        auto url = host::parse_url(c.address);
        ASSERT_TRUE(url) << url.error().message;
        // A tab's web view is labelled "tab-" followed by its id.
        auto answer = shell.sim().fire_new_window("tab-" + opener.id, *url);
        EXPECT_EQ(answer.kind, host::NewWindowResponse::Kind::Deny);

        if (!c.refused_scheme) {
            // Tab creation is asynchronous, so this polls until exactly one new creation event
            // shows.
            ASSERT_TRUE(
                testing::eventually([&] { return created_count(shell.sim()) == created + 1; }));
            auto active = shell.tabs().get_active_tab();
            ASSERT_TRUE(active);
            // The comparison is with the parsed address's string form, not the raw row text.
            EXPECT_EQ(active->url, url->str());
            EXPECT_TRUE(new_lines(shell.sim(), lines).empty());
        } else {
            // Syncing lets any late work run before the test asserts that nothing was created.
            ASSERT_TRUE(shell.sim().sync());
            EXPECT_EQ(created_count(shell.sim()), created);
            // value_or keeps an absent active tab from throwing; it then fails on the id
            // comparison instead.
            EXPECT_EQ(shell.tabs().get_active_tab().value_or(TabInfo{}).id, opener.id);
            EXPECT_EQ(
                new_lines(shell.sim(), lines),
                std::vector<std::string>{std::string("on_new_window: esquema não permitido: ") +
                                         c.refused_scheme});
        }
        // In both branches the host's window list stays the same size.
        EXPECT_EQ(shell.sim().windows().size(), windows);
    }
}

// Calling the task directly gives the same refusal, with "create_tab" in the line's prefix.
// MiniShell opens no first tab, so the strip stays empty.
TEST(ShellNewWindowAddress, TheTaskRefusesWhatTheHandlerWould) {
    MiniShell shell;
    new_window_tab_task(shell.app(), "file:///etc/passwd");
    EXPECT_TRUE(testing::has_stderr_line_starting(
        shell.sim(), "on_new_window create_tab: esquema não permitido: file"));
    EXPECT_TRUE(shell.tabs().tab_infos().empty());
}

TEST(ShellTabNavigation, TabsRefuseTheApplicationsSchemeAndTheChromeKeepsToIt) {
    const std::string app_page =
        "on_tab_navigation: as páginas do próprio aplicativo não abrem em abas";
    const std::string unreadable = "on_tab_navigation: endereço ilegível";
    const std::string chrome =
        "on_chrome_navigation: a barra de abas só mostra as páginas do próprio aplicativo";
    MiniShell shell;
    TabInfo tab = shell.open_tab("https://a.example/");
    struct Case {
        const char* view;
        const char* address;      // as the engine names it
        const std::string* line;  // null: allowed
    };
    const Case cases[] = {
        {"tab", "https://b.example/next", nullptr},
        {"tab", "http://127.0.0.1:8080/a?q=100%", nullptr},  // only a lenient parse takes it
        {"tab", "about:blank", nullptr},
        {"tab", "kiv://localhost/index.html", &app_page},
        {"tab", "kiv://localhost/", &app_page},
        {"tab", "KIV://localhost/index.html", &app_page},
        {"tab", "kiv:index.html", &app_page},
        // No parser takes these; their scheme alone refuses them.
        {"tab", "kiv://localhost%00x/index.html", &app_page},
        {"tab", "kiv://localhost%FF/index.html", &app_page},
        {"tab", "kiv://127%2e0.0.1/index.html", &app_page},
        // Nor does a web address that cannot be read pass unjudged.
        {"tab", "http://[::1/", &unreadable},
        {"tab", "https://a.example:99999/", &unreadable},
        {"tab", "", &unreadable},
        // The chrome's own view: its own pages only, whatever asks it to leave them.
        {"main", "kiv://localhost/index.html", nullptr},
        {"main", "kiv://localhost/assets/index.js?v=2#x", nullptr},
        {"main", "http://127.0.0.1:8080/dropped", &chrome},
        {"main", "file:///home/user/notes.html", &chrome},
        {"main", "about:blank", &chrome},
        {"main", "kiv://localhost:8080/index.html", &chrome},
        {"main", "kiv://127.0.0.1/index.html", &chrome},
        {"main", "kiv://localhost%00x/index.html", &chrome},
        {"main", "", &chrome},
    };
    // All tab rows use the same tab, and `before` is read again for each row, so a row that moved
    // the view does not distort the next row's check.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.view) + " -> " + c.address);
        // "tab" maps to the tab's own label; the chrome's view is "main".
        const std::string view = std::string(c.view) == "tab" ? "tab-" + tab.id : "main";
        // The view is dereferenced without a check, so it must exist for both labels.
        std::string before = shell.sim().webview(view)->url;
        std::size_t lines = shell.sim().stderr_lines().size();
        auto decision = shell.sim().fire_navigation(view, std::string(c.address));
        if (!c.line) {
            EXPECT_EQ(decision, host::NavigationDecision::Allow);
            EXPECT_TRUE(new_lines(shell.sim(), lines).empty());
        } else {
            EXPECT_EQ(decision, host::NavigationDecision::Refuse);
            // A refused navigation leaves the view where it was.
            EXPECT_EQ(shell.sim().webview(view)->url, before);
            EXPECT_EQ(new_lines(shell.sim(), lines), std::vector<std::string>{*c.line});
        }
    }

    // Nor does a tab open there in the first place.
    auto created = create_tab(shell.tabs(), "kiv://localhost/index.html");
    ASSERT_FALSE(created);
    // The error is "URL inválida: " followed by the same reason the navigation check gives, and
    // the strip still holds only the tab opened above.
    EXPECT_EQ(created.error(), "URL inválida: as páginas do próprio aplicativo não abrem em abas");
    EXPECT_EQ(shell.tabs().tab_infos().size(), 1u);
}

// Traced: 0ms opens; 1ms is the first refusal in that second and is logged; 2ms and 999ms are
// refused silently; 1000ms, a full second after the last opening, opens; 1500ms is the first
// refusal of the new second and is logged again; 3000ms and 4000ms each open, one second apart.
TEST(ShellNewWindowBudget, OneTabASecondPerPage) {
    using namespace std::chrono_literals;
    using V = NewWindowBudget::Verdict;
    // admit takes its time as an argument, so the steps are offsets from a default time point and
    // need no real waiting.
    const NewWindowBudget::Clock::time_point t0{};
    struct Step {
        std::chrono::milliseconds at;
        V verdict;
    };
    const Step steps[] = {
        {0ms, V::Open},    {1ms, V::Refuse},    {2ms, V::RefuseQuietly}, {999ms, V::RefuseQuietly},
        {1000ms, V::Open}, {1500ms, V::Refuse}, {3000ms, V::Open},       {4000ms, V::Open},
    };
    // One budget runs through every step in order, so each verdict depends on the steps before it.
    NewWindowBudget budget;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at.count());
        EXPECT_EQ(budget.admit(t0 + step.at), step.verdict);
    }
}

TEST(ShellNewWindowBudget, ABurstFromOnePageOpensOneTab) {
    MiniShell shell;
    TabInfo flooder = shell.open_tab("https://flood.example/");
    TabInfo other = shell.open_tab("https://other.example/");
    // Syncing first keeps the creation events of both opened tabs out of the baseline.
    ASSERT_TRUE(shell.sim().sync());
    std::size_t created = created_count(shell.sim());
    std::size_t lines = shell.sim().stderr_lines().size();

    // Forty requests fired back to back: only the first should open, and every request is still
    // answered Deny.
    for (int i = 0; i < 40; ++i) {
        auto answer = shell.sim().fire_new_window(
            "tab-" + flooder.id, *host::parse_url("https://flood.example/" + std::to_string(i)));
        EXPECT_EQ(answer.kind, host::NewWindowResponse::Kind::Deny);
    }
    // Another page has a budget of its own.
    (void)shell.sim().fire_new_window("tab-" + other.id,
                                      *host::parse_url("https://other.example/popup"));

    // Two new tabs: the flooder's first request and the other page's single popup.
    ASSERT_TRUE(testing::eventually([&] { return created_count(shell.sim()) == created + 2; }));
    ASSERT_TRUE(shell.sim().sync());
    // Four tabs: the two openers and the two popups.
    EXPECT_EQ(shell.tabs().tab_infos().size(), 4u);
    // Exactly one line: only the first refusal is logged and the rest of the burst is refused
    // quietly.
    EXPECT_EQ(
        new_lines(shell.sim(), lines),
        std::vector<std::string>{"on_new_window: limite de uma aba nova por segundo atingido"});
}

}  // namespace
}  // namespace kiv
