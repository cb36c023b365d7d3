// The JSON form of tab records that every reply and event carries to the chrome page.
#include <gtest/gtest.h>

#include "host/data.hpp"
#include "tab_manager/tab_info.hpp"

namespace kiv {
namespace {

// A tab entry whose label is "tab-" plus the id and which is marked loading.
TabEntry entry(std::string id, std::string title = "Nova aba",
               std::string url = "https://a.example/") {
    return TabEntry{.id = id,
                    .title = std::move(title),
                    .url = std::move(url),
                    .label = "tab-" + id,
                    .loading = true};
}

// The output must match exactly: seven members in a fixed order, no spaces, escaped quotes, and
// non-ASCII text such as "Título" left unescaped.
TEST(ShellTabInfoJson, HasTheSevenMembersInOrderWithoutWhiteSpace) {
    TabInfo info =
        make_tab_info(entry("1", "Título \"x\"", "https://a.example/p?q=1"), std::string("1"));
    EXPECT_EQ(host::serialize_json(write_tab_info_json(info)),
              R"({"id":"1","title":"Título \"x\"","url":"https://a.example/p?q=1","loading":true,)"
              R"("canGoBack":true,"canGoForward":true,"active":true})");
}

// Only the exact id "1" makes the tab active; "12", the empty string and no active id all leave it
// inactive.
TEST(ShellTabInfoJson, ActiveOnlyForTheExactActiveId) {
    struct Case {
        std::optional<std::string> active_id;
        bool active;
    };
    for (const Case& c :
         {Case{std::nullopt, false}, Case{"1", true}, Case{"12", false}, Case{"", false}}) {
        TabInfo info = make_tab_info(entry("1"), c.active_id);
        EXPECT_EQ(info.active, c.active) << c.active_id.value_or("<none>");
        // Back and Forward stay enabled whatever the tab.
        EXPECT_TRUE(info.can_go_back);
        EXPECT_TRUE(info.can_go_forward);
    }
}

// An empty list serializes as "[]", and the built list keeps strip order with only "b" active.
TEST(ShellTabInfoJson, ListIsAnArrayInStripOrderAndEmptyWithoutTabs) {
    EXPECT_EQ(host::serialize_json(write_tab_infos_json({})), "[]");
    std::vector<TabEntry> tabs = {entry("a"), entry("b"), entry("c")};
    std::vector<TabInfo> infos = build_tab_infos(tabs, std::string("b"));
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(infos[0].id, "a");
    EXPECT_EQ(infos[2].id, "c");
    EXPECT_FALSE(infos[0].active);
    EXPECT_TRUE(infos[1].active);
    auto json = write_tab_infos_json(infos);
    ASSERT_TRUE(json.is_array());
    EXPECT_EQ(json[1]["id"], "b");
    EXPECT_EQ(json[1]["active"], true);
}

// Both lists follow strip order, and each pair holds the id and then the label.
TEST(ShellTabInfoJson, LabelListsFollowStripOrder) {
    std::vector<TabEntry> tabs = {entry("x"), entry("y")};
    EXPECT_EQ(list_tab_labels(tabs), (std::vector<std::string>{"tab-x", "tab-y"}));
    auto pairs = list_tab_id_labels(tabs);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"y", "tab-y"}));
}

}  // namespace
}  // namespace kiv
