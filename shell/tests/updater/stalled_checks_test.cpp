// Update checks against a server that accepts and never answers, more of them than the
// runtime has workers, from the tray and from the page: the tab commands still answer at
// once, and each check ends with its error once the stall limit has passed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "host/sim.hpp"
#include "shell_test_support.hpp"
#include "update_test_support.hpp"

namespace kiv {
namespace {

using namespace std::chrono_literals;

class StalledUpdateChecks : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = host::sim::http_time_limits();
        host::sim::set_http_time_limits({.connect = STALL, .stall = STALL});
    }
    void TearDown() override { host::sim::set_http_time_limits(saved_); }

    // Long enough that the tab commands below are answered well inside it.
    static constexpr std::chrono::milliseconds STALL{4000};
    host::sim::HttpTimeLimits saved_;
};

TEST_F(StalledUpdateChecks, TabCommandsStillAnswerAndTheChecksEndWithAnError) {
    auto& world = test::UpdateWorld::get();
    test::SilentServer silent;
    host::AppContext context = host::sim::make_test_context();
    auto settings = world.settings();
    settings["endpoints"] = {silent.url("https", "/latest.json")};
    context.config.plugins["updater"] = settings;
    testing::ShellApp shell({}, std::move(context));
    shell.wait_for_first_tab();

    // As many of each kind as the fixed pool can have workers, and then some.
    const std::size_t per_kind = 2 * std::max(2u, std::thread::hardware_concurrency());
    std::vector<std::future<host::CommandResult>> page_checks;
    for (std::size_t i = 0; i < per_kind; ++i) {
        shell.sim().pick_tray_menu("tray-check-updates");
        page_checks.push_back(shell.sim().call({.key = "plugin:updater|check"}));
    }
    ASSERT_TRUE(testing::eventually([&] { return silent.accepted() >= 2 * per_kind; }))
        << "only " << silent.accepted() << " checks reached the server";

    const auto asked = std::chrono::steady_clock::now();
    auto created = shell.sim().call_and_wait(
        {.key = "create_tab", .args_json = R"({"url":"https://b.example/"})"}, 2s);
    ASSERT_TRUE(created && *created) << "create_tab did not answer";
    const std::string id = nlohmann::json::parse(**created).at("id");
    auto activated = shell.sim().call_and_wait(
        {.key = "activate_tab", .args_json = nlohmann::json{{"tabId", id}}.dump()}, 2s);
    ASSERT_TRUE(activated && *activated) << "activate_tab did not answer";
    auto closed = shell.sim().call_and_wait(
        {.key = "close_tab", .args_json = nlohmann::json{{"tabId", id}}.dump()}, 2s);
    ASSERT_TRUE(closed && *closed) << "close_tab did not answer";
    EXPECT_LT(std::chrono::steady_clock::now() - asked, STALL) << "answered only after the stall";

    // Every check ends with the service's error once the limit has passed.
    const std::string prefix = "[updater] manual check failed: `the request to " +
                               silent.url("https", "/latest.json") + " failed: ";
    for (auto& check : page_checks) {
        ASSERT_EQ(check.wait_for(30s), std::future_status::ready);
        auto reply = check.get();
        ASSERT_FALSE(reply.has_value()) << *reply;
        EXPECT_TRUE(reply.error().message.starts_with("`the request to ")) << reply.error().message;
        EXPECT_EQ(reply.error().kind, host::ErrorKind::Updater);
    }
    ASSERT_TRUE(testing::eventually(
        [&] {
            return std::ranges::count_if(shell.sim().stderr_lines(), [&](const std::string& line) {
                       return line.starts_with(prefix);
                   }) == static_cast<std::ptrdiff_t>(per_kind);
        },
        30s));
}

}  // namespace
}  // namespace kiv
