// Opening, switching, closing, moving and navigating tabs, and the events that announce each
// change, in the orders the chrome page relies on.
#include <regex>

#include <gtest/gtest.h>

#include "host/sim.hpp"
#include "main_window/layout.hpp"
#include "shell_test_support.hpp"
#include "tab_operations/new_window_tab.hpp"
#include "tab_operations/tab_operations.hpp"

namespace kiv {
namespace {

using host::sim::Request;
using testing::MiniShell;

// Ids in the order the records are given.
std::vector<std::string> strip_ids(const std::vector<TabInfo>& infos) {
    std::vector<std::string> ids;
    for (const TabInfo& info : infos)
        ids.push_back(info.id);
    return ids;
}

// The registry's current strip order.
std::vector<std::string> registry_ids(TabManager& tabs) {
    return strip_ids(tabs.tab_infos());
}

// Keeps only the "tab:" events from every native event since the shell started.
std::vector<std::string> tab_event_names(const host::sim::Sim& sim) {
    std::vector<std::string> names;
    for (const std::string& name : testing::event_names(sim)) {
        if (name.starts_with("tab:"))
            names.push_back(name);
    }
    return names;
}

// The id must match the version-4 UUID form: a '4' starting the third group and 8, 9, a or b
// starting the fourth. A new tab starts with the placeholder title "Nova aba", loading and active.
// Its view sits in the main window and is the only visible one, with position and height checked
// against fixed numbers. Creation events are one per tab, and the second names the new active tab.
TEST(ShellCreateTab, RecordsTheTabActiveAndLastWithItsWebViewBelowTheChrome) {
    MiniShell shell;
    TabInfo first = shell.open_tab("https://a.example/");
    TabInfo info = shell.open_tab("https://Example.COM");

    EXPECT_TRUE(std::regex_match(
        info.id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << info.id;
    EXPECT_EQ(info.title, "Nova aba");
    EXPECT_EQ(info.url, "https://Example.COM");  // the text as given, not as parsed
    EXPECT_TRUE(info.loading);
    EXPECT_TRUE(info.active);
    EXPECT_EQ(registry_ids(shell.tabs()), (std::vector<std::string>{first.id, info.id}));

    auto view = shell.sim().webview("tab-" + info.id);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->window_label, MAIN_LABEL);
    EXPECT_TRUE(view->visible);
    EXPECT_DOUBLE_EQ(view->position.y, 87);
    EXPECT_DOUBLE_EQ(view->size.height, 713);
    EXPECT_FALSE(shell.sim().webview("tab-" + first.id)->visible);

    auto created = testing::events_named(shell.sim(), "tab:created");
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created[1]["id"], info.id);
    EXPECT_EQ(created[1]["active"], true);
}

TEST(ShellCreateTab, WithoutAnAddressOpensHome) {
    MiniShell shell;
    // A null address falls back to the configured home page.
    auto reply = shell.call("create_tab", R"({"url":null})");
    ASSERT_TRUE(reply);
    EXPECT_EQ(nlohmann::json::parse(*reply)["url"], "https://app.example/home");
}

// Each case uses its own shell. Invalid text fails with "URL inválida: ", and a failed web-view
// creation or size read fails with the sim's message. None of them records a tab, emits a "tab:"
// event or leaves a view besides the main one, so failure leaves no half-made tab.
TEST(ShellCreateTab, FailuresCreateNothing) {
    struct Case {
        const char* what;
        std::optional<std::string> url;
        std::function<void(host::sim::Sim&)> arrange;
        std::string error_start;
    };
    const Case cases[] = {
        {"a bare word", "home", {}, "URL inválida: "},
        {"an empty text", "", {}, "URL inválida: "},
        {"the web view cannot be made", "https://a.example/",
         [](auto& sim) { sim.fail(Request::CreateWebview); }, "sim: "},
        {"the size cannot be read", "https://a.example/",
         [](auto& sim) { sim.fail(Request::InnerSize); }, "sim: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MiniShell shell;
        if (c.arrange)
            c.arrange(shell.sim());
        auto created = create_tab(shell.tabs(), c.url);
        ASSERT_FALSE(created);
        EXPECT_TRUE(created.error().starts_with(c.error_start)) << created.error();
        EXPECT_TRUE(registry_ids(shell.tabs()).empty());
        EXPECT_TRUE(tab_event_names(shell.sim()).empty());
        EXPECT_EQ(shell.sim().webviews().size(), 1u);
    }
}

TEST(ShellCreateTab, WithoutTheMainWindowFails) {
    // Creating a tab needs the main window; without it the call fails with this exact message.
    MiniShell shell({.create_window = false});
    EXPECT_EQ(create_tab(shell.tabs(), "https://a.example/"),
              std::unexpected(std::string("janela principal não encontrada")));
}

// Tabs A, B and C, with the given one active and the events of their creation forgotten.
struct ThreeTabs {
    // Opens a, b and c in that order, then activates the given index. The event count is taken
    // afterwards, so `new_tab_events` sees only events from later calls.
    void open(int active) {
        for (const char* url : {"https://a.example/", "https://b.example/", "https://c.example/"}) {
            ids.push_back(shell.open_tab(url).id);
        }
        ASSERT_TRUE(activate_tab(shell.tabs(), ids[static_cast<std::size_t>(active)]));
        events_before = shell.sim().native_events().size();
    }
    std::vector<std::string> new_tab_events() const {
        std::vector<std::string> names;
        auto all = shell.sim().native_events();
        for (std::size_t i = events_before; i < all.size(); ++i) {
            if (all[i].event.starts_with("tab:"))
                names.push_back(all[i].event);
        }
        return names;
    }
    // When no tab is active this gives an empty id.
    std::string active() { return shell.tabs().get_active_tab().value_or(TabInfo{}).id; }

    MiniShell shell;
    std::vector<std::string> ids;
    std::size_t events_before = 0;
};

class ShellThreeTabs : public ::testing::Test, protected ThreeTabs {};

// Indexes refer to a, b, c. Closing the active middle tab b activates c; closing the active last
// tab c activates b. Closing the inactive a leaves b active, yet still emits "tab:activated". The
// events always come as "tab:closed" then "tab:activated". The closed event's payload is the id
// itself, not a record. The closed view may be removed or merely marked closed.
TEST(ShellCloseTab, ClosingPicksTheTabThatIsActiveAfterwards) {
    struct Case {
        const char* what;
        int active, closed, active_after;
    };
    const Case cases[] = {
        {"the active middle tab: the next one", 1, 1, 2},
        {"the active last tab: the new last", 2, 2, 1},
        {"an inactive tab: the active one, announced again", 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ThreeTabs three;
        three.open(c.active);
        const std::string& closed_id = three.ids[static_cast<std::size_t>(c.closed)];
        const std::string& next_id = three.ids[static_cast<std::size_t>(c.active_after)];
        auto closed = close_tab(three.shell.tabs(), closed_id);
        ASSERT_TRUE(closed && *closed);
        EXPECT_EQ((*closed)->id, next_id);
        EXPECT_EQ(three.active(), next_id);
        EXPECT_EQ(three.new_tab_events(),
                  (std::vector<std::string>{"tab:closed", "tab:activated"}));
        EXPECT_EQ(testing::events_named(three.shell.sim(), "tab:closed").back(), closed_id);
        EXPECT_EQ(testing::events_named(three.shell.sim(), "tab:activated").back()["id"], next_id);
        EXPECT_TRUE(three.shell.sim().webview("tab-" + next_id)->visible);
        auto gone = three.shell.sim().webview("tab-" + closed_id);
        EXPECT_TRUE(!gone || gone->closed);
    }
}

// Each of the three operations reports the same error for an unknown id, and the strip, the active
// tab and the event list all stay as they were.
TEST_F(ShellThreeTabs, UnknownIdChangesNothingAndEmitsNothing) {
    open(1);
    EXPECT_EQ(activate_tab(shell.tabs(), "nope"),
              std::unexpected(std::string("aba não encontrada")));
    EXPECT_EQ(close_tab(shell.tabs(), "nope"), std::unexpected(std::string("aba não encontrada")));
    EXPECT_EQ(shell.tabs().move_tab("nope", 0), std::unexpected(std::string("aba não encontrada")));
    EXPECT_EQ(registry_ids(shell.tabs()), ids);
    EXPECT_EQ(active(), ids[1]);
    EXPECT_TRUE(new_tab_events().empty());
}

// Only the target's view becomes visible, and the switch emits a single "tab:activated".
TEST_F(ShellThreeTabs, ActivatingShowsOnlyTheTargetAndAnnouncesIt) {
    open(2);
    auto info = activate_tab(shell.tabs(), ids[0]);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->active);
    EXPECT_TRUE(shell.sim().webview("tab-" + ids[0])->visible);
    EXPECT_FALSE(shell.sim().webview("tab-" + ids[1])->visible);
    EXPECT_FALSE(shell.sim().webview("tab-" + ids[2])->visible);
    EXPECT_EQ(new_tab_events(), std::vector<std::string>{"tab:activated"});
}

// The view of tab ids[1] is closed on the loop, behind the registry. Activating that tab still
// succeeds, but reloading it reports the view missing. Closing it still removes it, leaving ids[0]
// and ids[2].
TEST_F(ShellThreeTabs, ATabWhoseWebViewIsGoneIsSkippedAndCanBeClosed) {
    open(0);
    shell.sim().run_on_loop([&] {
        (void)host::close_webview(*host::find_webview_by_label(shell.app(), "tab-" + ids[1]));
    });
    EXPECT_TRUE(activate_tab(shell.tabs(), ids[2]));
    EXPECT_TRUE(activate_tab(shell.tabs(), ids[1]));
    EXPECT_EQ(testing::shown(shell.call("reload_tab")), "error: webview não encontrada");
    EXPECT_TRUE(close_tab(shell.tabs(), ids[1]));
    EXPECT_EQ(registry_ids(shell.tabs()), (std::vector<std::string>{ids[0], ids[2]}));
}

// Closing the only tab answers with a new home tab that is active. The list takes every event, not
// only "tab:" ones, so the exact list proves just "tab:closed" then "tab:created" follow, with no
// separate activation.
TEST(ShellCloseTab, ClosingTheOnlyTabOpensAHomeTabInstead) {
    MiniShell shell;
    TabInfo only = shell.open_tab("https://a.example/");
    std::size_t before = shell.sim().native_events().size();
    auto reply = shell.call("close_tab", nlohmann::json{{"tabId", only.id}}.dump());
    ASSERT_TRUE(reply);
    auto replacement = nlohmann::json::parse(*reply);
    EXPECT_NE(replacement["id"], only.id);
    EXPECT_EQ(replacement["url"], "https://app.example/home");
    EXPECT_EQ(replacement["active"], true);

    std::vector<std::string> names;
    auto all = shell.sim().native_events();
    for (std::size_t i = before; i < all.size(); ++i)
        names.push_back(all[i].event);
    EXPECT_EQ(names, (std::vector<std::string>{"tab:closed", "tab:created"}));
}

// The index is the tab's final position. Moving the first of four to 2 gives 1 2 0 3; 9 and the
// largest 64-bit value both clamp to the end. Index 0 leaves the order unchanged but still emits
// one "tab:reordered" event. The reply list and the event payload must be equal.
TEST(ShellMoveTab, NewIndexIsTheFinalPositionClampedToTheEnd) {
    struct Case {
        std::uint64_t new_index;
        std::vector<int> order;
    };
    for (const Case& c : {Case{2, {1, 2, 0, 3}}, Case{9, {1, 2, 3, 0}}, Case{0, {0, 1, 2, 3}},
                          Case{18446744073709551615ull, {1, 2, 3, 0}}}) {
        SCOPED_TRACE(c.new_index);
        MiniShell shell;
        std::vector<std::string> ids;
        for (int i = 0; i < 4; ++i)
            ids.push_back(shell.open_tab("https://t" + std::to_string(i) + ".example/").id);
        std::vector<std::string> expected;
        for (int i : c.order)
            expected.push_back(ids[static_cast<std::size_t>(i)]);

        auto reply = shell.call(
            "move_tab", nlohmann::json{{"tabId", ids[0]}, {"newIndex", c.new_index}}.dump());
        ASSERT_TRUE(reply);
        auto list = nlohmann::json::parse(*reply);
        std::vector<std::string> replied;
        for (const auto& tab : list)
            replied.push_back(tab["id"]);
        EXPECT_EQ(replied, expected);
        EXPECT_EQ(registry_ids(shell.tabs()), expected);
        auto reordered = testing::events_named(shell.sim(), "tab:reordered");
        ASSERT_EQ(reordered.size(), 1u);
        EXPECT_EQ(reordered[0], list);
    }
}

// A single tab answers with itself and emits no reorder event, whatever the index.
TEST(ShellMoveTab, ASingleTabAnswersItselfAndEmitsNothing) {
    MiniShell shell;
    TabInfo only = shell.open_tab("https://a.example/");
    auto moved = shell.tabs().move_tab(only.id, 5);
    ASSERT_TRUE(moved);
    EXPECT_EQ(strip_ids(*moved), std::vector<std::string>{only.id});
    EXPECT_TRUE(testing::events_named(shell.sim(), "tab:reordered").empty());
}

TEST(ShellNavigation, ActsOnTheActiveTabsWebView) {
    MiniShell shell;
    shell.open_tab("https://a.example/");
    TabInfo active = shell.open_tab("https://b.example/");
    const std::string label = "tab-" + active.id;

    // Each command on success replies "null".
    EXPECT_EQ(testing::shown(shell.call("go_back")), "null");
    EXPECT_EQ(testing::shown(shell.call("go_forward")), "null");
    EXPECT_EQ(testing::shown(shell.call("reload_tab")), "null");
    EXPECT_EQ(testing::shown(shell.call("go_home")), "null");
    auto view = shell.sim().webview(label);
    ASSERT_TRUE(view);
    auto has_script = [&](const std::string& script) {
        return std::find(view->scripts.begin(), view->scripts.end(), script) != view->scripts.end();
    };
    EXPECT_TRUE(has_script("window.history.back()"));
    EXPECT_TRUE(has_script("window.history.forward()"));
    EXPECT_EQ(view->reload_count, 1);
    ASSERT_EQ(view->navigations.size(), 1u);
    // `rfind(..., 0) == 0` is a starts-with test: `go_home` navigated once, to an address
    // beginning with the home page.
    EXPECT_EQ(view->navigations[0].rfind("https://app.example/home", 0), 0u)
        << view->navigations[0];

    // A failing script run on the active view makes `go_back` fail with the sim's message, since
    // back and forward run scripts in the page.
    shell.sim().fail(Request::WebviewEval, label);
    auto failed = shell.call("go_back");
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message.starts_with("sim: ")) << failed.error().message;
}

// The home address in the configuration cannot be parsed. With no tab, all four commands fail with
// "nenhuma aba ativa" first. Once a tab exists, `go_home` reaches the home check and reports it.
TEST(ShellNavigation, ErrorsComeInTheirOrder) {
    MiniShell::Options bad_home{.config = testing::test_config("::not a url")};
    MiniShell shell(bad_home);
    for (const char* command : {"go_back", "go_forward", "reload_tab", "go_home"}) {
        EXPECT_EQ(testing::shown(shell.call(command)), "error: nenhuma aba ativa") << command;
    }
    shell.open_tab("https://a.example/");
    auto reply = shell.call("go_home");
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().message.starts_with("home_url inválida: ")) << reply.error().message;
}

// The popup window is denied, and its address opens as a tab instead. That tab is created after
// the answer, so the test waits until two "tab:created" events exist. The sim still holds a single
// window.
TEST(ShellNewWindow, OpensTheAddressAsANewActiveTabAndDeniesTheWindow) {
    MiniShell shell;
    TabInfo opener = shell.open_tab("https://a.example/");
    auto answer = shell.sim().fire_new_window("tab-" + opener.id,
                                              *host::parse_url("https://popup.example/x"));
    EXPECT_EQ(answer.kind, host::NewWindowResponse::Kind::Deny);
    ASSERT_TRUE(testing::eventually(
        [&] { return testing::events_named(shell.sim(), "tab:created").size() == 2; }));
    auto active = shell.tabs().get_active_tab();
    ASSERT_TRUE(active);
    EXPECT_EQ(active->url, "https://popup.example/x");
    EXPECT_EQ(registry_ids(shell.tabs()).size(), 2u);
    EXPECT_EQ(shell.sim().windows().size(), 1u);
}

// Each failure of the new-window task is reported as one standard-error line with the
// "on_new_window create_tab: " prefix. The first shell has no app state stored; the second fails
// to create the web view.
TEST(ShellNewWindow, FailureIsOneLineOnStandardError) {
    {
        MiniShell shell({.store_state = false});
        new_window_tab_task(shell.app(), "https://popup.example/");
        EXPECT_TRUE(testing::has_stderr_line_starting(
            shell.sim(), "on_new_window create_tab: estado do app indisponível"));
    }
    MiniShell shell;
    shell.sim().fail(Request::CreateWebview);
    new_window_tab_task(shell.app(), "https://popup.example/");
    EXPECT_TRUE(testing::has_stderr_line_starting(shell.sim(), "on_new_window create_tab: sim: "));
}

}  // namespace
}  // namespace kiv
