// Several workers open, activate, close and move tabs while the main thread delivers page
// events and the theme watcher probes: no deadlock, no data race, a consistent registry.
#include <atomic>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "host/sim.hpp"
#include "shell_test_support.hpp"
#include "tab_operations/tab_operations.hpp"
#include "theme/theme_scripts.hpp"
#include "theme/theme_watcher.hpp"

namespace kiv {
namespace {

using testing::MiniShell;

TEST(ShellStress, TabOperationsPageEventsAndProbesTogether) {
    MiniShell shell;
    TabManager& tabs = shell.tabs();
    shell.open_tab("https://start.example/");
    std::atomic<bool> stop{false};
    std::atomic<int> operations{0};

    auto random_id = [&](std::mt19937& rng) -> std::string {
        auto listed = tabs.tab_infos();
        if (listed.empty())
            return std::string("missing");
        return listed[rng() % listed.size()].id;
    };

    std::vector<std::thread> workers;
    for (unsigned seed = 1; seed <= 4; ++seed) {
        workers.emplace_back([&, seed] {
            std::mt19937 rng(seed);
            while (!stop.load()) {
                switch (rng() % 5) {
                    case 0:
                        (void)create_tab(tabs, "https://w" + std::to_string(seed) + ".example/");
                        break;
                    case 1:
                        (void)activate_tab(tabs, random_id(rng));
                        break;
                    case 2:
                        (void)close_tab(tabs, random_id(rng));
                        break;
                    case 3:
                        (void)tabs.move_tab(random_id(rng), rng() % 6);
                        break;
                    default:
                        (void)shell.call("list_tabs");
                        break;
                }
                ++operations;
            }
        });
    }
    // Page events, which the host delivers on the main thread.
    workers.emplace_back([&] {
        int n = 0;
        while (!stop.load()) {
            for (const std::string& label : tabs.tab_labels()) {
                shell.sim().fire_title_change(label, "T" + std::to_string(n++));
                shell.sim().fire_page_load(
                    label, n % 2 ? host::PageLoadKind::Started : host::PageLoadKind::Finished,
                    *host::parse_url("https://page.example/" + std::to_string(n)));
            }
        }
    });
    // The watcher's passes, and theme pushes from the pages.
    workers.emplace_back([&] {
        int n = 0;
        while (!stop.load()) {
            theme_watcher_pass(shell.app());
            (void)shell.call("set_app_theme",
                             n++ % 2 ? R"({"theme":"dark"})" : R"({"theme":"light"})");
        }
    });

    // Whoever holds the lock last leaves the active id naming an entry, or none.
    std::atomic<int> dangling{0};
    workers.emplace_back([&] {
        while (!stop.load()) {
            if (auto label = tabs.active_tab_label();
                !label && label.error() == "aba ativa não encontrada")
                ++dangling;
            std::this_thread::yield();
        }
    });

    std::this_thread::sleep_for(std::chrono::seconds(3));
    stop = true;
    for (auto& worker : workers)
        worker.join();
    ASSERT_TRUE(shell.sim().sync());

    EXPECT_GT(operations.load(), 0);
    EXPECT_EQ(dangling.load(), 0);
    std::set<std::string> ids;
    auto listed = tabs.tab_infos();
    auto labels = tabs.tab_labels();
    ASSERT_EQ(listed.size(), labels.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_TRUE(ids.insert(listed[i].id).second) << "duplicate id " << listed[i].id;
        EXPECT_EQ(labels[i], "tab-" + listed[i].id);
    }
    // Once the first tab exists the strip never stands empty, and one of its tabs is active.
    EXPECT_FALSE(listed.empty());
    EXPECT_TRUE(tabs.get_active_tab());
}

}  // namespace
}  // namespace kiv
