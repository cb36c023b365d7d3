// Page calls of the updater facility at once: every found update gets a number of its own and
// each download is kept under its own number.
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "host/host.hpp"
#include "host/sim.hpp"
#include "update_test_support.hpp"
#include "updater_test_app.hpp"

namespace {

// All six checks are sent before any reply is read, so they are in flight together; each reply is
// JSON carrying a rid.
TEST(ConcurrentUpdaterCommandsTest, ChecksAndDownloadsAtOnceKeepTheirOwnRecords) {
    auto& world = kiv::test::UpdateWorld::get();
    auto app_owner = kiv::test::start_updater_app(world.settings());
    host::sim::TestApp& app = *app_owner;
    ASSERT_TRUE(app.wait_until_ready());
    const auto installer = kiv::test::make_signed_installer(world);
    const std::string path =
        kiv::test::offer_release(world, "0.2.0", installer.bytes, installer.signature);

    constexpr int CALLS = 6;
    std::vector<std::future<host::CommandResult>> checks;
    for (int i = 0; i < CALLS; ++i)
        checks.push_back(app.sim().call({.key = "plugin:updater|check"}));
    std::set<std::uint64_t> rids;
    for (auto& check : checks) {
        auto reply = check.get();
        ASSERT_TRUE(reply.has_value()) << reply.error().message;
        rids.insert(nlohmann::json::parse(*reply).at("rid").get<std::uint64_t>());
    }
    // Duplicate rids would collapse in the set, so its size equals CALLS only when all six are
    // distinct.
    EXPECT_EQ(rids.size(), static_cast<std::size_t>(CALLS));

    std::vector<std::future<host::CommandResult>> downloads;
    // The downloads also run at once, one per rid; each must end with the JSON null result, and
    // the server must have served the offered installer once per download.
    for (std::uint64_t rid : rids)
        downloads.push_back(app.sim().call(
            {.key = "plugin:updater|download", .args_json = nlohmann::json{{"rid", rid}}.dump()}));
    for (auto& download : downloads)
        EXPECT_EQ(download.get(), host::CommandResult("null"));
    EXPECT_EQ(world.server.count(path), static_cast<std::size_t>(CALLS));
}

}  // namespace
