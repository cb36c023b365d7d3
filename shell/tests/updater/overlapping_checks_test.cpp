// Checks share nothing, so any number may run at once: each one asks the service and
// announces on its own.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host/host.hpp"
#include "host/sim.hpp"
#include "update_test_support.hpp"
#include "updater/update_checks.hpp"

namespace {

TEST(OverlappingUpdateChecksTest, EachCheckAnnouncesOnItsOwn) {
    auto& world = kiv::test::UpdateWorld::get();
    host::AppContext context = host::sim::make_test_context();
    context.config.plugins["updater"] = world.settings();
    host::sim::TestApp app(host::create_application_builder(), std::move(context));
    ASSERT_TRUE(app.wait_until_ready());
    const auto installer = kiv::test::make_signed_installer(world);
    const std::string path =
        kiv::test::offer_release(world, "0.2.0", installer.bytes, installer.signature);

    // Four concurrent checks with install off; each must succeed and announce "0.2.0" once, so
    // four events in all.
    constexpr int CHECKS = 4;
    std::vector<std::thread> threads;
    std::atomic<int> succeeded{0};
    // Each thread captures by reference; the counter is atomic so that concurrent increments are
    // not lost.
    for (int i = 0; i < CHECKS; ++i)
        threads.emplace_back(
            [&] { succeeded += kiv::run_update_check(app.app(), false).has_value() ? 1 : 0; });
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(succeeded, CHECKS);
    int announced = 0;
    for (const auto& event : app.sim().native_events())
        if (event.event == "update:available" && event.payload == "\"0.2.0\"")
            ++announced;
    EXPECT_EQ(announced, CHECKS);
    // The installer's path must never be fetched, because no check asks to install.
    EXPECT_EQ(world.server.count(path), 0u);
}

}  // namespace
