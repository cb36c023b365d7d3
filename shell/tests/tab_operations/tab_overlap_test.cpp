// Two tab operations released together, round after round, as the shell's real inputs overlap
// (a double click on "+", two window.open calls, a close and an activate close together). After
// every round the strip, the shown web view and the events must still tell one story.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <iostream>
#include <latch>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/sim.hpp"
#include "shell_test_support.hpp"
#include "tab_operations/tab_operations.hpp"

namespace kiv {
namespace {

using testing::MiniShell;

// What one operation of a round answered.
struct Reply {
    std::string op;                 // "create", "activate", "close"
    std::string target;             // the id asked for (activate, close)
    std::optional<std::string> id;  // the record replied, when there was one
    std::optional<std::string> error;
};

struct Tallies {
    int rounds = 0;
    int shown_not_active = 0;  // not exactly one tab web view visible, or not the active tab's
    int unannounced = 0;       // a listed tab without exactly one "tab:created", or a stray view
    int foreign_reply = 0;     // a reply naming a tab that is not its own
    int two_home_tabs = 0;     // closing the last two tabs left more or fewer than one
    int empty_strip = 0;
    int total() const {
        return shown_not_active + unannounced + foreign_reply + two_home_tabs + empty_strip;
    }
};

class OverlapRig {
  public:
    std::vector<std::string> listed_ids() const {
        auto reply = shell.call("list_tabs");
        std::vector<std::string> ids;
        if (!reply)
            return ids;
        for (const auto& tab : nlohmann::json::parse(*reply))
            ids.push_back(tab["id"]);
        return ids;
    }

    // Brings the strip to exactly `count` tabs, one at a time, the last opened one active.
    void arrange(std::size_t count) {
        auto ids = listed_ids();
        while (ids.size() > count) {
            (void)close_tab(shell.tabs(), ids.front());
            ids = listed_ids();
        }
        while (ids.size() < count) {
            shell.open_tab("https://t" + std::to_string(opened++) + ".example/");
            ids = listed_ids();
        }
        ASSERT_TRUE(shell.sim().sync());
        count_announcements();
    }

    void count_announcements() {
        auto events = shell.sim().native_events();
        for (std::size_t i = events_seen; i < events.size(); ++i) {
            if (events[i].event == "tab:created")
                ++created_count[nlohmann::json::parse(events[i].payload)["id"]];
        }
        events_seen = events.size();
    }

    Reply create() {
        auto made = create_tab(shell.tabs(), "https://n" + std::to_string(opened++) + ".example/");
        return made ? Reply{"create", "", made->id, {}} : Reply{"create", "", {}, made.error()};
    }
    Reply activate(const std::string& id) {
        auto info = activate_tab(shell.tabs(), id);
        return info ? Reply{"activate", id, info->id, {}} : Reply{"activate", id, {}, info.error()};
    }
    Reply close(const std::string& id) {
        auto next = close_tab(shell.tabs(), id);
        if (!next)
            return Reply{"close", id, {}, next.error()};
        return Reply{"close", id, *next ? std::optional((*next)->id) : std::nullopt, {}};
    }

    // Runs both at once, released by a latch; a hang ends the whole test run.
    std::pair<Reply, Reply> together(std::function<Reply()> a, std::function<Reply()> b) {
        std::latch start(2);
        auto run = [&start](std::function<Reply()>& op) {
            start.arrive_and_wait();
            return op();
        };
        auto fa = std::async(std::launch::async, run, std::ref(a));
        auto fb = std::async(std::launch::async, run, std::ref(b));
        for (auto* f : {&fa, &fb}) {
            if (f->wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
                std::cerr << "two tab operations did not end: a deadlock\n";
                std::abort();
            }
        }
        return {fa.get(), fb.get()};
    }

    // Judges the state once every request posted to the main thread has been carried out.
    void judge(const std::vector<Reply>& replies, Tallies& tally, std::size_t expected_tabs = 0) {
        ASSERT_TRUE(shell.sim().sync());
        ++tally.rounds;
        auto ids = listed_ids();
        std::set<std::string> listed(ids.begin(), ids.end());
        auto active = shell.tabs().get_active_tab();

        std::vector<std::string> visible;
        std::set<std::string> open_views;
        for (const auto& view : shell.sim().webviews()) {
            if (!view.label.starts_with("tab-") || view.closed)
                continue;
            open_views.insert(view.label.substr(4));
            if (view.visible)
                visible.push_back(view.label);
        }
        if (visible.size() != 1 || !active || visible[0] != "tab-" + active->id)
            ++tally.shown_not_active;

        count_announcements();
        bool announced = open_views == listed;
        for (const std::string& id : ids)
            announced = announced && created_count[id] == 1;
        if (!announced)
            ++tally.unannounced;

        bool own = true;
        std::set<std::string> created_ids;
        for (const Reply& reply : replies) {
            if (reply.op == "create") {
                own = own && reply.id && created_ids.insert(*reply.id).second;
            } else if (reply.op == "activate") {
                // Either the tab asked for, or "not found" when a close took it first.
                own = own && (reply.id ? *reply.id == reply.target
                                       : reply.error == std::string("aba não encontrada"));
            }
            if (reply.id && reply.op != "close" && !listed.count(*reply.id) &&
                std::none_of(replies.begin(), replies.end(), [&](const Reply& other) {
                    return other.op == "close" && other.target == *reply.id;
                }))
                own = false;
        }
        if (!own)
            ++tally.foreign_reply;
        if (ids.empty())
            ++tally.empty_strip;
        if (expected_tabs && ids.size() != expected_tabs)
            ++tally.two_home_tabs;
    }

    MiniShell shell;
    std::atomic<int> opened{0};  // both operations of a round count on it
    std::size_t events_seen = 0;
    std::map<std::string, int> created_count;
};

// Enough rounds to meet each interleaving many times; few enough for a sanitizer build on a
// small machine.
constexpr int ROUNDS = 150;

// One pair of operations: the strip each round starts from, the two calls on its ids, and the
// number of tabs the round must leave (0: any).
struct Pair {
    const char* name;
    std::size_t start_tabs;
    std::function<std::pair<Reply, Reply>(OverlapRig&, const std::vector<std::string>& ids)> run;
    std::size_t tabs_after = 0;
};

class TabOverlap : public ::testing::TestWithParam<Pair> {};

TEST_P(TabOverlap, EveryRoundEndsConsistent) {
    const Pair& pair = GetParam();
    OverlapRig rig;
    Tallies tally;
    for (int round = 0; round < ROUNDS; ++round) {
        rig.arrange(pair.start_tabs);
        auto [a, b] = pair.run(rig, rig.listed_ids());
        rig.judge({a, b}, tally, pair.tabs_after);
    }
    std::cout << pair.name << ": rounds " << tally.rounds << ", shown not active "
              << tally.shown_not_active << ", unannounced " << tally.unannounced
              << ", foreign reply " << tally.foreign_reply << ", two home tabs "
              << tally.two_home_tabs << ", empty strip " << tally.empty_strip << "\n";
    EXPECT_EQ(tally.total(), 0);
}

// From the last opened tab active, each round starts the same way.
INSTANTIATE_TEST_SUITE_P(
    Pairs, TabOverlap,
    ::testing::Values(Pair{"CreateWithCreate", 1,
                           [](OverlapRig& rig, const auto&) {
                               return rig.together([&] { return rig.create(); },
                                                   [&] { return rig.create(); });
                           }},
                      Pair{"ActivateWithActivate", 3,
                           [](OverlapRig& rig, const auto& ids) {
                               return rig.together([&] { return rig.activate(ids[0]); },
                                                   [&] { return rig.activate(ids[1]); });
                           }},
                      Pair{"CloseTheLastTwoTabs", 2,
                           [](OverlapRig& rig, const auto& ids) {
                               return rig.together([&] { return rig.close(ids[0]); },
                                                   [&] { return rig.close(ids[1]); });
                           },
                           1},
                      Pair{"CloseWithActivateOfTheSameTab", 3,
                           [](OverlapRig& rig, const auto& ids) {
                               return rig.together([&] { return rig.close(ids[1]); },
                                                   [&] { return rig.activate(ids[1]); });
                           }},
                      Pair{"CreateWithCloseOfTheActiveTab", 2,
                           [](OverlapRig& rig, const auto& ids) {
                               return rig.together([&] { return rig.create(); },
                                                   [&] { return rig.close(ids[1]); });
                           }}),
    [](const ::testing::TestParamInfo<Pair>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kiv
