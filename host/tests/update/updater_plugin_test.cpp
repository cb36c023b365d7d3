// The updater facility on the sim: the updater from the application's build-time values, and
// the page commands check, download, install and download_and_install.
#include <gtest/gtest.h>

#include "host/host.hpp"
#include "host/sim.hpp"
#include "update_test_support.hpp"
#include "updater_test_app.hpp"

namespace {

using host::CommandResult;

// Every test starts its own sim application through start, but all tests share the one
// process-wide UpdateWorld, so the server, its recorded requests and its answers carry over from
// test to test.
class UpdaterPluginTest : public ::testing::Test {
  protected:
    // With std::nullopt the "updater" settings are left out of the context entirely. An ASSERT
    // inside a void helper only returns from this helper, not from the calling test.
    void start(std::optional<nlohmann::ordered_json> settings) {
        app_ = kiv::test::start_updater_app(settings);
        ASSERT_TRUE(app_->wait_until_ready());
    }
    // Calls a page command by its "plugin:updater|<command>" name through the sim. When invoke
    // gives back no reply, the empty case becomes a Failed "no reply" error, so every caller gets
    // a CommandResult it can compare.
    CommandResult call(const std::string& command, const std::string& args = "{}") {
        return app_->sim()
            .invoke("plugin:updater|" + command, args)
            .value_or(host::host_error(host::ErrorKind::Failed, "no reply"));
    }
    // Runs "check" and parses its success text as JSON. A reply of "null" parses to a null json.
    // On an error the expectation records the message and a null json is returned, so the caller
    // fails later at its own at() lookups.
    nlohmann::json checked() {
        auto reply = call("check");
        EXPECT_TRUE(reply.has_value()) << reply.error().message;
        return reply ? nlohmann::json::parse(*reply) : nlohmann::json();
    }
    // Copies the rid of a check record into the {"rid": ...} argument that download, install and
    // download_and_install take.
    static std::string rid_args(const nlohmann::json& record) {
        return nlohmann::json{{"rid", record.at("rid")}}.dump();
    }

    // Default member initializer: the world is made by the first test fixture that is built and is
    // reused by every later one.
    kiv::test::UpdateWorld& world_ = kiv::test::UpdateWorld::get();
    std::unique_ptr<host::sim::TestApp> app_;
};

TEST_F(UpdaterPluginTest, GetUpdaterNeedsTheConfiguration) {
    start(std::nullopt);
    auto updater = host::get_updater(app_->app());
    ASSERT_FALSE(updater.has_value());
    EXPECT_EQ(host::describe_host_error(updater.error()), "`the update service is not configured`");
    EXPECT_EQ(call("check"),
              CommandResult(host::host_error(host::ErrorKind::Updater,
                                             "`the update service is not configured`")));
}

TEST_F(UpdaterPluginTest, CheckRepliesWithTheUpdateRecordOrNull) {
    start(world_.settings());
    const auto installer = kiv::test::make_signed_installer(world_);
    // This first offer is the running version 0.1.3 (the record's currentVersion below confirms
    // it), so check answers the JSON text "null".
    kiv::test::offer_release(world_, "0.1.3", installer.bytes, installer.signature);
    EXPECT_EQ(call("check"), CommandResult("null"));

    const std::string path =
        kiv::test::offer_release(world_, "0.2.0", installer.bytes, installer.signature);
    const nlohmann::json first = checked();
    const nlohmann::json expected_raw =
        kiv::test::release_manifest("0.2.0", world_.server.url(path), installer.signature);
    EXPECT_EQ(first.at("version"), "0.2.0");
    EXPECT_EQ(first.at("currentVersion"), "0.1.3");
    EXPECT_EQ(first.at("date"), "2026-12-01T12:00:00Z");
    EXPECT_EQ(first.at("body"), "Correções e melhorias");
    EXPECT_EQ(first.at("rawJson"), expected_raw);
    std::vector<std::string> keys;
    for (const auto& [key, value] : first.items())
        keys.push_back(key);
    // Six keys: version, currentVersion, date, body, rawJson and rid. Any extra field in the
    // record breaks this count.
    EXPECT_EQ(keys.size(), 6u);
    EXPECT_TRUE(first.at("rid").is_number_unsigned());
    // Checking the same release twice yields two rids, so a rid names one found update, not a
    // version.
    EXPECT_NE(checked().at("rid"), first.at("rid")) << "each found update has its own rid";
    // check reads only the manifest. The package path must still be unrequested.
    EXPECT_EQ(world_.server.count(path), 0u);
}

TEST_F(UpdaterPluginTest, DownloadKeepsTheVerifiedBytesAndInstallNeedsThem) {
    start(world_.settings());
    const auto installer = kiv::test::make_signed_installer(world_);
    const std::string path =
        kiv::test::offer_release(world_, "0.2.0", installer.bytes, installer.signature);
    const nlohmann::json record = checked();

    auto not_yet = call("install", rid_args(record));
    ASSERT_FALSE(not_yet.has_value());
    EXPECT_EQ(not_yet.error().message, "`the update 0.2.0 has not been downloaded`");
    EXPECT_EQ(call("download", rid_args(record)), CommandResult("null"));
    // The download fetched the package exactly once.
    EXPECT_EQ(world_.server.count(path), 1u);

    // For each rid-taking command, an unknown number is refused with a message, and a rid given as
    // a string is refused in some way.
    for (const char* command : {"download", "install", "download_and_install"}) {
        auto unknown = call(command, R"({"rid": 999})");
        ASSERT_FALSE(unknown.has_value()) << command;
        EXPECT_EQ(unknown.error().message, "no update with rid 999 was found") << command;
        EXPECT_FALSE(call(command, R"({"rid": "1"})").has_value()) << command;
    }
}

TEST_F(UpdaterPluginTest, DownloadAndInstallReportsTheServicesErrors) {
    start(world_.settings());
    const auto installer = kiv::test::make_signed_installer(world_);
    // The manifest still offers 0.2.0, but its package path answers 404. The service's text comes
    // back in backquotes under ErrorKind::Updater.
    kiv::test::offer_release(world_, "0.2.0", installer.bytes, installer.signature, 404);
    EXPECT_EQ(
        call("download_and_install", rid_args(checked())),
        CommandResult(host::host_error(host::ErrorKind::Updater,
                                       "`Download request failed with status: 404 Not Found`")));

    std::string altered = installer.bytes;
    // Flipping the lowest bit of byte 3 keeps the length but changes the contents, so the old
    // signature no longer matches. The installer must be at least four bytes long.
    altered[3] ^= 0x01;
    kiv::test::offer_release(world_, "0.2.0", altered, installer.signature);
    // A new check is needed because the earlier record points at the package path that answered
    // 404.
    const nlohmann::json record = checked();
    auto refused = call("download", rid_args(record));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "`the update's signature does not match its contents`");
    EXPECT_FALSE(call("install", rid_args(record)).has_value())
        << "a refused download keeps nothing";
}

TEST_F(UpdaterPluginTest, DownloadAndInstallStartsTheInstallerAndEndsTheProcess) {
    // The child needs the loop and the runtime's workers, which a forked child would not have.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The marker path is chosen in the parent and reaches the re-run child through the
    // environment, so the child's installer writes the file the parent waits on below.
    kiv::test::ChildMarker marker(world_, "plugin");
    start(world_.settings());
    const auto installer = kiv::test::make_signed_installer(world_, marker);
    kiv::test::offer_release(world_, "0.2.0", installer.bytes, installer.signature);
    const std::string args = rid_args(checked());
    // The child passes only if the installer path ends the process with status 0. If
    // download_and_install returns at all, its reply goes to stderr and _Exit(3) gives a wrong
    // code.
    EXPECT_EXIT(
        {
            auto reply = call("download_and_install", args);
            std::fprintf(stderr, "replied: %s\n",
                         reply ? reply->c_str() : reply.error().message.c_str());
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    // The marker shows one argument "--passive", a folder of mode 700, and an installer that leads
    // its own session.
    EXPECT_EQ(kiv::test::wait_for_marker(marker.path()), "1:--passive\n700\nleader\n");
}

}  // namespace
