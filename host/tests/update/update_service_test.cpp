// The update service against a local HTTPS update server whose certificate comes from a test
// authority, with packages signed by the minisign tool under a test key.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "core/update/update_service.hpp"
#include "update_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using kiv::test::release_manifest;

// Certificates, keys and the HTTPS server live in the process-wide UpdateWorld and persist between
// tests. Each test therefore republishes /latest.json through offer before it checks.
class UpdateServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Without a ChildMarker the script's marker gets a freshly numbered path in the world's
        // folder, so tests never share a marker.
        installer_ = kiv::test::make_signed_installer(world_);
        marker_ = installer_.marker;
        package_file_ = installer_.file;
        package_ = installer_.bytes;
        signature_ = installer_.signature;
    }

    // Points the updater at the shared server's /latest.json with the test public key and a
    // current version of 0.1.3. A nullopt ca_file leaves only the system's store trusted.
    host::Updater updater(std::optional<std::string> ca_file,
                          host::detail::HttpHeaders headers = {}) {
        host::detail::UpdaterSettings settings;
        settings.endpoints = {server_->url("/latest.json")};
        settings.pubkey = key_.pubkey;
        settings.headers = std::move(headers);
        settings.test_ca_file = std::move(ca_file);
        return host::detail::make_updater(std::move(settings), host::parse_semver("0.1.3").value());
    }
    // Trusts the test authority that issued the shared server's certificate.
    host::Updater trusting_updater() { return updater(certificates_.ca_file.string()); }

    // Publishes the package at a fresh path and a manifest naming it at /latest.json, then returns
    // the package's path.
    std::string offer(const std::string& version, const std::string& package,
                      const std::string& signature, int package_status = 200) {
        return kiv::test::offer_release(world_, version, package, signature, package_status);
    }

    // Made on first use, so listing the tests starts no tool.
    kiv::test::UpdateWorld& world_ = kiv::test::UpdateWorld::get();
    // In-class initializers run in declaration order, so these references rely on world_ being
    // declared first.
    const kiv::test::TestCertificates& certificates_ = world_.certificates;
    const kiv::test::TestCertificates& stranger_ = world_.stranger;
    const kiv::test::SigningKey& key_ = world_.key;
    const kiv::test::SigningKey& other_key_ = world_.other_key;
    kiv::test::UpdateServer* server_ = &world_.server;
    // Filled in SetUp; some tests overwrite package_ and signature_ with a marker-aware installer.
    kiv::test::SignedInstaller installer_;
    fs::path marker_, package_file_;
    std::string package_, signature_;
};

TEST_F(UpdateServiceTest, OnlyANewerSemanticVersionIsAnUpdate) {
    struct Case {
        const char* version;
        bool newer;
    };
    // Under semver precedence, a prerelease of 0.1.3 ranks below 0.1.3 and build metadata is
    // ignored, so neither is newer. A prerelease of 0.1.4 is newer, and 0.10.0 beats 0.2.0 because
    // parts compare as numbers.
    const Case cases[] = {
        {"0.1.3", false},         {"0.1.2", false}, {"0.0.9", false},       {"0.1.3-beta.1", false},
        {"0.1.3+build.7", false}, {"0.1.4", true},  {"0.1.4-beta.1", true}, {"0.2.0", true},
        {"0.10.0", true},         {"1.0.0", true},
    };
    for (const Case& c : cases) {
        const std::string path = offer(c.version, package_, signature_);
        // A new updater per case, so nothing carries over except the manifest that offer just
        // replaced.
        auto update = host::check_for_update(trusting_updater());
        ASSERT_TRUE(update.has_value()) << c.version << ": " << update.error().message;
        EXPECT_EQ(update->has_value(), c.newer) << c.version;
        EXPECT_EQ(server_->count(path), 0u) << "a check downloads nothing";
        // The !*update guard keeps a failed EXPECT above from leading to a dereference of an empty
        // optional.
        if (!c.newer || !*update)
            continue;
        const host::Update& found = **update;
        EXPECT_EQ(found.version, c.version);
        EXPECT_EQ(found.current_version, "0.1.3");
        EXPECT_EQ(found.download_url, server_->url(path));
        EXPECT_EQ(found.signature, signature_);
        EXPECT_EQ(found.notes, "Correções e melhorias");
        EXPECT_EQ(found.pub_date, "2026-12-01T12:00:00Z");
        // raw holds the whole manifest document as served.
        EXPECT_EQ(found.raw, release_manifest(c.version, server_->url(path), signature_));
    }
}

TEST_F(UpdateServiceTest, ManifestFailuresAreTheServicesErrors) {
    struct Case {
        int status;
        std::string body;
        std::string message;
    };
    // This manifest parses but lacks the Linux entry, so the check fails at the platform lookup.
    nlohmann::json windows_only = release_manifest("0.2.0", "https://127.0.0.1/x", "sig");
    windows_only["platforms"].erase("linux-x86_64");
    // A status outside 2xx is reported with its code and reason phrase, whatever the body. A 200
    // whose body is not JSON fails at parsing.
    const Case cases[] = {
        {500, "{}", "`Release manifest request failed with status: 500 Internal Server Error`"},
        {404, "", "`Release manifest request failed with status: 404 Not Found`"},
        {200, "<html>", "`the release manifest is not valid JSON`"},
        {200, windows_only.dump(),
         "`the release manifest has no entry for the platform linux-x86_64`"},
    };
    for (const Case& c : cases) {
        server_->serve("/latest.json", c.status, c.body);
        auto update = host::check_for_update(trusting_updater());
        ASSERT_FALSE(update.has_value()) << c.message;
        EXPECT_EQ(host::describe_host_error(update.error()), c.message);
    }
}

TEST_F(UpdateServiceTest, AServerWhoseCertificateIsNotTrustedIsRefused) {
    offer("0.2.0", package_, signature_);
    // A refused handshake never reaches the request handler, so the recorded count must not grow.
    const std::size_t served_before = server_->requests().size();
    // The system's store does not know the test authority; a second authority did not issue it.
    for (const auto& ca :
         {std::optional<std::string>{}, std::optional<std::string>{stranger_.ca_file.string()}}) {
        auto update = host::check_for_update(updater(ca));
        ASSERT_FALSE(update.has_value());
        EXPECT_NE(update.error().message.find("certificate"), std::string::npos)
            << update.error().message;
    }
    EXPECT_EQ(server_->requests().size(), served_before) << "no request got past the handshake";
}

TEST_F(UpdateServiceTest, ARedirectIsFollowedOnlyToHttps) {
    const std::string path = offer("0.2.0", package_, signature_);
    kiv::test::SilentServer elsewhere;
    struct Case {
        const char* name;
        std::string location;
        bool followed;
    };
    // The HTTP and FTP targets are a SilentServer, whose accept count proves no connection was
    // made. The self-redirect must end in an error rather than loop.
    const Case cases[] = {
        {"HTTPS to HTTPS", server_->url("/latest.json"), true},
        {"HTTPS to HTTP", elsewhere.url("http", "/latest.json"), false},
        {"HTTPS to FTP", elsewhere.url("ftp", "/latest.json"), false},
        {"a redirect to itself", server_->url("/moved.json"), false},
    };
    for (const Case& c : cases) {
        // Replaces the /moved.json answer for each case.
        server_->serve_redirect("/moved.json", c.location);
        host::detail::UpdaterSettings settings;
        settings.endpoints = {server_->url("/moved.json")};
        settings.pubkey = key_.pubkey;
        settings.test_ca_file = certificates_.ca_file.string();
        auto update = host::check_for_update(
            host::detail::make_updater(std::move(settings), host::parse_semver("0.1.3").value()));
        // The followed redirect lands on /latest.json, which offers 0.2.0, so the check succeeds.
        EXPECT_EQ(update.has_value(), c.followed) << c.name;
        if (!c.followed && !update) {
            EXPECT_EQ(update.error().kind, host::ErrorKind::Updater) << c.name;
            // The error names the URL first requested, not the redirect target.
            EXPECT_TRUE(update.error().message.starts_with(
                "`the request to " + server_->url("/moved.json") + " failed: "))
                << c.name << ": " << update.error().message;
        }
    }
    EXPECT_EQ(elsewhere.accepted(), 0u) << "no connection went to another scheme";
    // Only manifests were fetched; the package path was never requested.
    EXPECT_EQ(server_->count(path), 0u);
}

// A server that stops answering ends the request once the limit passes, with the service's
// error; the limits are the tests' small ones.
class UpdateServiceTimeLimitTest : public UpdateServiceTest {
  protected:
    // The limits are process-wide. TearDown restores the saved ones, and gtest runs it even after
    // a failed ASSERT, so later tests get the defaults back.
    void SetUp() override {
        UpdateServiceTest::SetUp();
        saved_ = host::detail::http_time_limits();
        host::detail::set_http_time_limits(
            {.connect = std::chrono::milliseconds(1000), .stall = std::chrono::milliseconds(1000)});
    }
    void TearDown() override { host::detail::set_http_time_limits(saved_); }
    host::detail::HttpTimeLimits saved_;
};

TEST_F(UpdateServiceTimeLimitTest, AStalledServerEndsTheRequestWithAnError) {
    // Taken before both requests, so the final bound covers the stalled handshake and the stalled
    // download together.
    const auto started = std::chrono::steady_clock::now();
    // Accepts, and never answers the TLS handshake.
    kiv::test::SilentServer silent;
    host::detail::UpdaterSettings settings;
    settings.endpoints = {silent.url("https", "/latest.json")};
    settings.pubkey = key_.pubkey;
    settings.test_ca_file = certificates_.ca_file.string();
    // The SilentServer accepts the TCP connection and never replies, so the TLS handshake waits
    // out the 1 s limit.
    auto update = host::check_for_update(
        host::detail::make_updater(std::move(settings), host::parse_semver("0.1.3").value()));
    ASSERT_FALSE(update.has_value());
    EXPECT_EQ(update.error().kind, host::ErrorKind::Updater);
    EXPECT_TRUE(update.error().message.starts_with(
        "`the request to " + silent.url("https", "/latest.json") + " failed: "))
        << update.error().message;
    // Exactly one connection: the failed request is not retried.
    EXPECT_EQ(silent.accepted(), 1u);

    // Answers, sends half of the package, then nothing.
    const std::string path = offer("0.2.0", package_, signature_);
    auto found = host::check_for_update(trusting_updater());
    ASSERT_TRUE(found && *found);
    // Set after the check, so the manifest still loads normally and only the package download
    // stalls after half its bytes.
    server_->serve_stalling(path, package_);
    auto bytes = host::detail::download_update(trusting_updater(), **found, nullptr, nullptr);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(host::describe_host_error(bytes.error()),
              "`the request to " + server_->url(path) + " failed: no data moved for 1 s`");
    // Well before the default limits would have ended either request.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST_F(UpdateServiceTest, DownloadSendsOneGetWithItsHeadersAndVerifiesTheBody) {
    const std::string path = offer("0.2.0", package_, signature_);
    auto update = host::check_for_update(trusting_updater());
    ASSERT_TRUE(update && *update);
    // The progress callback receives chunk sizes and an optional total; the chunks must add up to
    // the package size, and the finish callback fires once.
    std::size_t received = 0;
    int finished = 0;
    auto bytes = host::detail::download_update(
        trusting_updater(), **update,
        [&](std::size_t chunk, std::optional<std::size_t>) { received += chunk; },
        [&] { ++finished; });
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), package_);
    EXPECT_EQ(received, package_.size());
    EXPECT_EQ(finished, 1);

    EXPECT_EQ(server_->count(path), 1u);
    // Every request, manifest included, carries a User-Agent with the current version. Only the
    // package GET gets the default Accept.
    for (const auto& request : server_->requests()) {
        EXPECT_EQ(request.user_agent, "kiv-desktop-updater/0.1.3");
        if (request.path == path) {
            EXPECT_EQ(request.accept, "application/octet-stream");
        }
    }

    // A configured Accept header is sent instead of the default one.
    auto with_accept = host::detail::download_update(
        updater(certificates_.ca_file.string(), {{"accept", "application/x-kiv"}}), **update,
        nullptr, nullptr);
    ASSERT_TRUE(with_accept.has_value()) << with_accept.error().message;
    // The lowercase name still replaces the default Accept. requests().back() is this download's
    // package GET.
    EXPECT_EQ(server_->requests().back().accept, "application/x-kiv");

    // A header that cannot go out as asked fails the request before anything is sent.
    const std::size_t served = server_->requests().size();
    // A CR/LF in a value, a space in a name and an empty name are each refused before any request
    // reaches the server, as the unchanged count shows.
    for (const host::detail::HttpHeaders& headers :
         {host::detail::HttpHeaders{{"X-Kiv", "a\r\nX-Injected: 1"}},
          host::detail::HttpHeaders{{"X Kiv", "a"}}, host::detail::HttpHeaders{{"", "a"}}}) {
        auto refused = host::detail::download_update(
            updater(certificates_.ca_file.string(), headers), **update, nullptr, nullptr);
        ASSERT_FALSE(refused.has_value()) << headers[0].first;
        EXPECT_NE(refused.error().message.find("cannot be sent"), std::string::npos)
            << refused.error().message;
    }
    EXPECT_EQ(server_->requests().size(), served);
}

TEST_F(UpdateServiceTest, AStatusOutside2xxFailsWithItsCodeAndReasonPhrase) {
    struct Case {
        int status;
        const char* message;
    };
    const Case cases[] = {
        {404, "`Download request failed with status: 404 Not Found`"},
        {500, "`Download request failed with status: 500 Internal Server Error`"},
        {599, "`Download request failed with status: 599 <unknown status code>`"},
    };
    for (const Case& c : cases) {
        // Only the package answer carries the failing status; the manifest still answers 200, so
        // the check succeeds.
        offer("0.2.0", package_, signature_, c.status);
        auto update = host::check_for_update(trusting_updater());
        ASSERT_TRUE(update && *update);
        auto done =
            host::download_and_install_update(trusting_updater(), **update, nullptr, nullptr);
        ASSERT_FALSE(done.has_value());
        EXPECT_EQ(host::describe_host_error(done.error()), c.message);
    }
    // The fixture's script writes marker_ when run, so a missing marker shows it was never
    // executed.
    EXPECT_FALSE(fs::exists(marker_));
}

TEST_F(UpdateServiceTest, APackageThatDoesNotVerifyIsNeverInstalled) {
    // The child speaks TLS, whose handshakes run on GIO's worker threads, which a forked child
    // would not have.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 7 marks the service's own Updater refusal. 1 is any other failure, and an installer start
    // ends with 0.
    constexpr int REFUSED = 7;
    // The threadsafe death-test style re-executes the binary. The parent puts the marker's path in
    // the environment, and the child inherits it, so both use the same file.
    kiv::test::ChildMarker marker(world_, "refused");
    // Built with the marker so that, if any case did start it, the parent would find the file
    // afterwards.
    const auto installer = kiv::test::make_signed_installer(world_, marker);
    package_ = installer.bytes;
    signature_ = installer.signature;
    std::string altered = package_;
    // Flips one bit of the middle byte, keeping the size.
    altered[altered.size() / 2] ^= 0x20;
    // Separate files, since sign_file writes file.minisig and would overwrite the package's own
    // signature.
    const fs::path other_file = package_file_.string() + "-other";
    kiv::test::write_file(other_file, package_);
    const std::string by_other_key = kiv::test::sign_file(other_key_, other_file);
    // The trusted comment changed after signing.
    const fs::path commented_file = package_file_.string() + "-commented";
    kiv::test::write_file(commented_file, package_);
    (void)kiv::test::sign_file(key_, commented_file);
    std::string commented = kiv::test::read_file(commented_file.string() + ".minisig");
    // "\ntrusted comment: " is 18 characters, so the x lands at the start of the comment text. The
    // signature lines stay as signed.
    commented.insert(commented.find("\ntrusted comment: ") + 18, "x");
    // Encoded the same way as sign_file's result: base64 of the whole .minisig file.
    const std::string comment_changed = kiv::test::base64_of(commented);
    struct Case {
        const char* name;
        std::string package;
        std::string signature;
    };
    const Case cases[] = {
        {"altered by one byte", altered, signature_},
        {"signed by another key", package_, by_other_key},
        {"truncated signature", package_, signature_.substr(0, signature_.size() - 12)},
        {"altered trusted comment", package_, comment_changed},
    };
    for (const Case& c : cases) {
        offer("0.2.0", c.package, c.signature);
        auto update = host::check_for_update(trusting_updater());
        ASSERT_TRUE(update && *update) << c.name;
        // Run apart, since starting an installer ends the process with status 0: only the
        // service's own refusal may come back.
        EXPECT_EXIT(
            {
                auto done = host::download_and_install_update(trusting_updater(), **update, nullptr,
                                                              nullptr);
                // _Exit: the forked child must not run the parent's exit handlers (or its leak
                // check).
                std::_Exit(!done && done.error().kind == host::ErrorKind::Updater ? REFUSED : 1);
            },
            ::testing::ExitedWithCode(REFUSED), "")
            << c.name;
        // The parent's download alone must already refuse, so verification happens in the download
        // step, before any install.
        auto bytes = host::detail::download_update(trusting_updater(), **update, nullptr, nullptr);
        ASSERT_FALSE(bytes.has_value()) << c.name;
    }
    EXPECT_FALSE(fs::exists(marker.path()));
}

TEST_F(UpdateServiceTest, AVerifiedPackageIsStartedWithPassiveAndTheProcessEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // as above: the child speaks TLS
    kiv::test::ChildMarker marker(world_, "started");
    const auto installer = kiv::test::make_signed_installer(world_, marker);
    // This installer knows the shared marker path, and in the child it also removes the child's
    // world folder.
    offer("0.2.0", installer.bytes, installer.signature);
    auto update = host::check_for_update(trusting_updater());
    ASSERT_TRUE(update && *update);
    // Success means the process ends with 0 once the installer starts. If the call returns
    // instead, it prints the result and exits 3, so the mismatch is visible.
    EXPECT_EXIT(
        {
            auto done =
                host::download_and_install_update(trusting_updater(), **update, nullptr, nullptr);
            std::fprintf(stderr, "returned: %s\n", done ? "success" : done.error().message.c_str());
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    // One argument, a private folder, a session of its own.
    EXPECT_EQ(kiv::test::wait_for_marker(marker.path()), "1:--passive\n700\nleader\n");
}

}  // namespace
