// The start-up and manual update checks on the sim: what reaches the chrome page, standard
// error and the update server, and the install that ends the process.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "host/host.hpp"
#include "host/sim.hpp"
#include "update_test_support.hpp"
#include "updater/update_checks.hpp"

namespace {

constexpr char EVENT[] = "update:available";

class UpdateChecksTest : public ::testing::Test {
  protected:
    void start(std::optional<nlohmann::ordered_json> settings) {
        auto builder = host::create_application_builder();
        host::register_plugin(builder, host::init_updater_plugin());
        host::AppContext context = host::sim::make_test_context();
        if (settings)
            context.config.plugins["updater"] = *settings;
        app_ = std::make_unique<host::sim::TestApp>(std::move(builder), std::move(context));
        ASSERT_TRUE(app_->wait_until_ready());
    }
    host::AppHandle app() const { return app_->app(); }
    host::sim::Sim& sim() const { return app_->sim(); }

    std::vector<std::string> announced() const {
        std::vector<std::string> payloads;
        for (const auto& event : sim().native_events())
            if (event.event == EVENT)
                payloads.push_back(event.payload);
        return payloads;
    }
    // Polls for the outcome of a task that runs on its own; a hang, never a time, fails it.
    static bool eventually(const std::function<bool()>& done) {
        for (int i = 0; i < 3000; ++i) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    }

    kiv::test::UpdateWorld& world_ = kiv::test::UpdateWorld::get();
    std::unique_ptr<host::sim::TestApp> app_;
};

TEST_F(UpdateChecksTest, TheRunningOrAnOlderVersionGivesNoEventNoMessageNoDownload) {
    start(world_.settings());
    // A package that could never install, so a wrong download shows up as a failure line
    // instead of ending the test process.
    const auto installer = kiv::test::make_signed_installer(world_);
    for (const char* version : {"0.1.3", "0.1.2"}) {
        const std::string path = kiv::test::offer_release(world_, version, installer.bytes, "bm8=");
        for (bool install : {false, true}) {
            auto result = kiv::run_update_check(app(), install);
            EXPECT_TRUE(result.has_value()) << version << ": " << result.error();
        }
        kiv::manual_update_check(host::clone_app_handle(app()));
        EXPECT_EQ(world_.server.count(path), 0u) << version;
    }
    EXPECT_TRUE(announced().empty());
    EXPECT_TRUE(sim().stderr_lines().empty());
}

TEST_F(UpdateChecksTest, ANewerVersionWithoutInstallIsAnnouncedOnceAndNotDownloaded) {
    start(world_.settings());
    const auto installer = kiv::test::make_signed_installer(world_);
    const std::string path =
        kiv::test::offer_release(world_, "0.2.0", installer.bytes, installer.signature);
    ASSERT_TRUE(kiv::run_update_check(app(), false).has_value());
    EXPECT_EQ(announced(), std::vector<std::string>{"\"0.2.0\""});
    EXPECT_EQ(world_.server.count(path), 0u);
    EXPECT_TRUE(sim().stderr_lines().empty());
}

TEST_F(UpdateChecksTest, TheStartupCheckAnnouncesANewerVersionAfterItsWait) {
    start(world_.settings());
    const auto installer = kiv::test::make_signed_installer(world_);
    const std::string path =
        kiv::test::offer_release(world_, "0.2.0", installer.bytes, installer.signature);
    kiv::spawn_startup_update_check(host::clone_app_handle(app()));
    ASSERT_TRUE(eventually([&] { return !announced().empty(); }));
    EXPECT_EQ(announced(), std::vector<std::string>{"\"0.2.0\""});
    EXPECT_EQ(world_.server.count(path), 0u);
}

TEST_F(UpdateChecksTest, TheStartupCheckReportsAFailureOnItsOwnLine) {
    start(std::nullopt);
    kiv::startup_update_check(host::clone_app_handle(app()));
    EXPECT_EQ(sim().stderr_lines(),
              std::vector<std::string>{
                  "[updater] startup check failed: `the update service is not configured`"});
}

TEST_F(UpdateChecksTest, ADownloadAnswered404GivesTheExactLineAndTheProgramKeepsRunning) {
    start(world_.settings());
    const auto installer = kiv::test::make_signed_installer(world_);
    kiv::test::offer_release(world_, "0.2.0", installer.bytes, installer.signature, 404);
    kiv::manual_update_check(host::clone_app_handle(app()));
    EXPECT_EQ(announced(), std::vector<std::string>{"\"0.2.0\""})
        << "announced before the download";
    EXPECT_EQ(
        sim().stderr_lines(),
        std::vector<std::string>{
            "[updater] manual check failed: `Download request failed with status: 404 Not Found`"});
    EXPECT_EQ(sim().restart_count(), 0);
    EXPECT_TRUE(sim().sync()) << "the loop still runs";
}

TEST_F(UpdateChecksTest, RefusedServersAndPackagesInstallNothing) {
    // The child speaks TLS, whose handshake runs on GLib's worker threads: a forked child has
    // none when the parent has already started them, and its check then only times out.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr int CAME_BACK = 7;
    const auto installer = kiv::test::make_signed_installer(world_);
    std::string altered = installer.bytes;
    altered.back() ^= 0x01;
    struct Case {
        const char* name;
        bool trusted;
        std::string package;
        const char* line;  // a pattern of the one line on standard error
    };
    const Case cases[] = {
        {"a server whose certificate is not trusted", false, installer.bytes,
         "\\[updater\\] manual check failed: `the request to .* failed: .*certificate.*`"},
        {"a package altered by one byte", true, altered,
         "\\[updater\\] manual check failed: `the update's signature does not match its contents`"},
    };
    for (const Case& c : cases) {
        start(world_.settings(c.trusted));
        kiv::test::offer_release(world_, "0.2.0", c.package, installer.signature);
        // Run apart: a started installer would end the process with status 0, so only a check
        // that comes back with its line passes.
        EXPECT_EXIT(
            {
                kiv::manual_update_check(host::clone_app_handle(app()));
                std::_Exit(CAME_BACK);
            },
            ::testing::ExitedWithCode(CAME_BACK), c.line)
            << c.name;
        app_.reset();
    }
}

TEST_F(UpdateChecksTest, TheManualCheckInstallsANewerVersionAndTheProcessEnds) {
    // The child needs the loop and the runtime's workers, which a forked child would not have.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    kiv::test::ChildMarker marker(world_, "manual");
    start(world_.settings());
    const auto installer = kiv::test::make_signed_installer(world_, marker);
    kiv::test::offer_release(world_, "0.2.0", installer.bytes, installer.signature);
    EXPECT_EXIT(
        {
            host::listen_native_event(
                app(), EVENT, [](std::string_view event, std::string_view payload) {
                    host::print_to_stderr(std::string(event) + " " + std::string(payload));
                });
            kiv::manual_update_check(host::clone_app_handle(app()));
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "update:available \"0.2.0\"");
    EXPECT_EQ(kiv::test::wait_for_marker(marker.path()), "1:--passive\n700\nleader\n");
}

}  // namespace
