// The live chrome theme: stored under its lock, announced once per change, and read from the
// pages by probes after a load, on a switch and by the watcher thread.
#include <dirent.h>

#include <fstream>

#include <gtest/gtest.h>

#include "host/sim.hpp"
#include "shell_test_support.hpp"
#include "tab_operations/tab_operations.hpp"
#include "theme/theme_apply.hpp"
#include "theme/theme_scripts.hpp"
#include "theme/theme_watcher.hpp"

namespace kiv {
namespace {

using testing::MiniShell;

std::vector<std::string> theme_events(const host::sim::Sim& sim) {
    std::vector<std::string> themes;
    for (const auto& payload : testing::events_named(sim, "chrome:theme-changed"))
        themes.push_back(payload.dump());
    return themes;
}

// Every web view answers the probe with the JSON text in `theme` (default the JSON string "light").
struct ProbeAnswers {
    std::shared_ptr<std::string> theme = std::make_shared<std::string>("\"light\"");
    void install(host::sim::Sim& sim, const std::string& label) const {
        sim.set_script_results(label, [theme = theme](const std::string& script) {
            return script == THEME_PROBE_SCRIPT ? *theme : std::string("null");
        });
    }
};

TEST(ShellApplyTheme, EmitsOncePerChangeOfTheStoredValue) {
    MiniShell shell;
    auto state = shell.state();
    struct Step {
        const char* text;
        bool changed;
        const char* stored;
    };
    const Step steps[] = {
        {"light", false, "light"}, {"dark", true, "dark"},    {"dark", false, "dark"},
        {"Dark", true, "light"},   {"black", false, "light"}, {"dark", true, "dark"},
        {"", true, "light"},
    };
    std::size_t expected_events = 0;
    for (const Step& step : steps) {
        bool changed = false;
        shell.sim().run_on_loop([&] { changed = apply_theme(shell.app(), *state, step.text); });
        EXPECT_EQ(changed, step.changed) << step.text;
        EXPECT_EQ(state->current_theme, step.stored) << step.text;
        if (step.changed)
            ++expected_events;
        auto events = theme_events(shell.sim());
        ASSERT_EQ(events.size(), expected_events) << step.text;
        if (step.changed) {
            EXPECT_EQ(events.back(), std::string(R"({"theme":")") + step.stored + "\"}");
        }
    }
}

TEST(ShellThemePush, ATabsPageSetsTheThemeThroughTheCommand) {
    MiniShell shell;
    TabInfo tab = shell.open_tab("https://a.example/");
    auto push = [&](const char* theme) {
        return shell.sim().call_and_wait({.key = "set_app_theme",
                                          .args_json = nlohmann::json{{"theme", theme}}.dump(),
                                          .webview_label = "tab-" + tab.id,
                                          .page_url = "https://a.example/"});
    };
    ASSERT_EQ(push("dark"), host::CommandResult("null"));
    EXPECT_EQ(shell.state()->current_theme, "dark");
    ASSERT_EQ(push("dark"), host::CommandResult("null"));
    EXPECT_EQ(theme_events(shell.sim()), std::vector<std::string>{R"({"theme":"dark"})"});
}

TEST(ShellThemeProbe, FinishedLoadAndSwitchCarryThePagesTheme) {
    MiniShell shell;
    TabInfo a = shell.open_tab("https://a.example/");
    ProbeAnswers answers;
    *answers.theme = "\"dark\"";
    answers.install(shell.sim(), "tab-" + a.id);
    shell.sim().fire_page_load("tab-" + a.id, host::PageLoadKind::Finished,
                               *host::parse_url("https://a.example/"));
    ASSERT_TRUE(shell.sim().sync());  // the page answers the probe from the loop
    EXPECT_EQ(shell.state()->current_theme, "dark");

    TabInfo b = shell.open_tab("https://b.example/");  // its probe answers "null": ignored
    ASSERT_TRUE(shell.sim().sync());
    ASSERT_TRUE(shell.sim().sync());
    EXPECT_EQ(shell.state()->current_theme, "dark");
    ProbeAnswers light;
    light.install(shell.sim(), "tab-" + b.id);
    ASSERT_TRUE(activate_tab(shell.tabs(), b.id));
    // The switch posts the probe from this thread; its answer is posted by the loop in turn,
    // so two turns of the loop pass before it has arrived.
    ASSERT_TRUE(shell.sim().sync());
    ASSERT_TRUE(shell.sim().sync());
    EXPECT_EQ(shell.state()->current_theme, "light");
    EXPECT_EQ(theme_events(shell.sim()),
              (std::vector<std::string>{R"({"theme":"dark"})", R"({"theme":"light"})"}));
}

TEST(ShellThemeWatcher, APassProbesOnlyTheActiveTab) {
    MiniShell shell;
    shell.sim().run_on_loop([&] { theme_watcher_pass(shell.app()); });  // no tab: nothing to probe
    TabInfo a = shell.open_tab("https://a.example/");
    TabInfo b = shell.open_tab("https://b.example/");
    auto probes = [&](const TabInfo& tab) {
        auto scripts = shell.sim().webview("tab-" + tab.id)->scripts;
        return std::count(scripts.begin(), scripts.end(), THEME_PROBE_SCRIPT);
    };
    ASSERT_TRUE(shell.sim().sync());  // the probes of the two switches
    auto a_before = probes(a);
    auto b_before = probes(b);
    theme_watcher_pass(shell.app());
    ASSERT_TRUE(shell.sim().sync());
    EXPECT_EQ(probes(a), a_before);
    EXPECT_EQ(probes(b), b_before + 1);
}

// Linux keeps the first 15 bytes of a thread's name.
bool has_thread_named(std::string name) {
    name.resize(std::min<std::size_t>(name.size(), 15));
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return false;
    bool found = false;
    while (dirent* entry = readdir(tasks)) {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string line;
        if (std::getline(comm, line) && line == name)
            found = true;
    }
    closedir(tasks);
    return found;
}

TEST(ShellThemeWatcher, ThreadProbesTheActiveTabAndFollowsItsTheme) {
    MiniShell shell;
    TabInfo tab = shell.open_tab("https://a.example/");
    ProbeAnswers answers;
    answers.install(shell.sim(), "tab-" + tab.id);
    start_theme_watcher(shell.app());
    EXPECT_TRUE(testing::eventually([] { return has_thread_named("kiv-theme-watcher"); }));
    *answers.theme = "\"dark\"";
    EXPECT_TRUE(testing::eventually([&] { return shell.state()->current_theme == "dark"; }));
}

}  // namespace
}  // namespace kiv
