// The release manifest and the updater settings: what is read, and what is refused with a
// clear error.
#include <gtest/gtest.h>

#include "core/update/installer.hpp"
#include "core/update/release_manifest.hpp"
#include "core/update/update_service.hpp"

namespace {

using host::detail::parse_release_manifest;
using host::detail::platform_release;

// The manifest has a Linux and a Windows entry, and the entry for current_platform_key() is
// expected to be the .run one, so this test assumes it runs on linux-x86_64.
TEST(ReleaseManifestTest, ReadsTheDocumentedFormat) {
    const char* text =
        R"({"version": "0.2.0", "notes": "Correções", "pub_date": "2026-12-01T12:00:00Z",
        "platforms": {"linux-x86_64": {"url": "https://d.example/kiv-0.2.0.run", "signature": "c2ln"},
                      "windows-x86_64": {"url": "https://d.example/kiv-0.2.0.exe", "signature": "d2lu"}}})";
    auto manifest = parse_release_manifest(text);
    ASSERT_TRUE(manifest.has_value()) << manifest.error().message;
    EXPECT_EQ(manifest->version_text, "0.2.0");
    // The version is parsed into numeric parts as well as kept as text.
    EXPECT_EQ(manifest->version.minor, 2u);
    // Notes with non-ASCII characters come through byte for byte.
    EXPECT_EQ(manifest->notes, "Correções");
    EXPECT_EQ(manifest->pub_date, "2026-12-01T12:00:00Z");
    auto release = platform_release(*manifest, host::detail::current_platform_key());
    ASSERT_TRUE(release.has_value()) << release.error().message;
    EXPECT_EQ(release->url, "https://d.example/kiv-0.2.0.run");
    EXPECT_EQ(release->signature, "c2ln");
    // platform_release looks up any key it is given, not only the current platform's.
    EXPECT_EQ(platform_release(*manifest, "windows-x86_64")->url,
              "https://d.example/kiv-0.2.0.exe");
}

TEST(ReleaseManifestTest, NotesAndDateMayBeAbsent) {
    // An empty platforms object passes parsing; a missing platform only fails later, when
    // platform_release asks for it.
    auto manifest = parse_release_manifest(R"({"version": "1.0.0", "platforms": {}})");
    ASSERT_TRUE(manifest.has_value()) << manifest.error().message;
    // Absent optional fields are left empty as optionals, not filled with empty strings.
    EXPECT_FALSE(manifest->notes.has_value());
    EXPECT_FALSE(manifest->pub_date.has_value());
}

TEST(ReleaseManifestTest, RefusesIncompleteManifests) {
    struct Case {
        const char* text;
        const char* error_part;
    };
    // Each case pairs a text with a fragment its error must contain. A missing field and a field
    // of the wrong type both name the quoted key. A leading "v" and a two-part version both fail
    // as not semantic.
    const Case cases[] = {
        {"", "not valid JSON"},
        {"[1]", "not a JSON object"},
        {R"({"platforms": {}})", "\"version\""},
        {R"({"version": 2, "platforms": {}})", "\"version\""},
        {R"({"version": "v0.2.0", "platforms": {}})", "not a semantic version"},
        {R"({"version": "0.2", "platforms": {}})", "not a semantic version"},
        {R"({"version": "0.2.0"})", "\"platforms\""},
        {R"({"version": "0.2.0", "notes": 5, "platforms": {}})", "\"notes\""},
        {R"({"version": "0.2.0", "pub_date": [], "platforms": {}})", "\"pub_date\""},
    };
    for (const Case& c : cases) {
        auto manifest = parse_release_manifest(c.text);
        // ASSERT inside the loop ends the whole test at the first text that parses.
        ASSERT_FALSE(manifest.has_value()) << c.text;
        EXPECT_NE(manifest.error().message.find(c.error_part), std::string::npos)
            << c.text << ": " << manifest.error().message;
    }
}

TEST(ReleaseManifestTest, AMissingOrIncompletePlatformEntryIsAnError) {
    struct Case {
        const char* platforms;
        const char* error_part;
    };
    // An absent entry and an entry that is a bare string both count as no entry. A missing url is
    // named, and an empty signature is refused like a missing one.
    const Case cases[] = {
        {R"({"windows-x86_64": {"url": "https://d.example/a.exe", "signature": "x"}})",
         "no entry for the platform"},
        {R"({"linux-x86_64": "https://d.example/a"})", "no entry for the platform"},
        {R"({"linux-x86_64": {"signature": "x"}})", "\"url\""},
        {R"({"linux-x86_64": {"url": "https://d.example/a", "signature": ""}})", "\"signature\""},
    };
    for (const Case& c : cases) {
        // The surrounding manifest must parse, so each failure comes from platform_release alone.
        auto manifest = parse_release_manifest(
            std::string(R"({"version": "0.2.0", "platforms": )") + c.platforms + "}");
        ASSERT_TRUE(manifest.has_value()) << manifest.error().message;
        auto release = platform_release(*manifest, "linux-x86_64");
        ASSERT_FALSE(release.has_value()) << c.platforms;
        EXPECT_NE(release.error().message.find(c.error_part), std::string::npos)
            << c.platforms << ": " << release.error().message;
    }
}

// The settings use the camelCase installMode nested under windows, read into install_mode. An
// absent test CA file and absent headers leave those fields empty.
TEST(UpdaterSettingsTest, ReadsTheBuildTimeForm) {
    const auto settings = host::detail::parse_updater_settings(nlohmann::ordered_json::parse(
        R"({"endpoints": ["https://download.kiv.example/downloads/desktop/latest.json"], "pubkey": "UFVC",
            "windows": {"installMode": "passive"}})"));
    ASSERT_TRUE(settings.has_value()) << settings.error().message;
    EXPECT_EQ(
        settings->endpoints,
        std::vector<std::string>{"https://download.kiv.example/downloads/desktop/latest.json"});
    EXPECT_EQ(settings->pubkey, "UFVC");
    EXPECT_EQ(settings->install_mode, "passive");
    EXPECT_FALSE(settings->test_ca_file.has_value());
    EXPECT_TRUE(settings->headers.empty());
}

TEST(UpdaterSettingsTest, RefusesWhatCannotCheckForUpdates) {
    struct Case {
        const char* json;
        const char* message;
    };
    // The expected texts are describe_host_error's rendering, wrapped in backticks. An empty
    // endpoint list counts as none, and so does an empty public key. Any endpoint that is not
    // HTTPS, including one that is not a URL at all, is quoted back. Install modes are checked
    // against a known set.
    const Case cases[] = {
        {R"(null)", "`the update service is not configured`"},
        {R"({"pubkey": "UFVC"})", "`no update endpoint is configured`"},
        {R"({"endpoints": [], "pubkey": "UFVC"})", "`no update endpoint is configured`"},
        {R"({"endpoints": ["http://d.example/latest.json"], "pubkey": "UFVC"})",
         "`the update endpoint http://d.example/latest.json is not an HTTPS address`"},
        {R"({"endpoints": ["not a url"], "pubkey": "UFVC"})",
         "`the update endpoint not a url is not an HTTPS address`"},
        {R"({"endpoints": ["https://d.example/latest.json"]})",
         "`no update public key is configured`"},
        {R"({"endpoints": ["https://d.example/latest.json"], "pubkey": ""})",
         "`no update public key is configured`"},
        {R"({"endpoints": ["https://d.example/latest.json"], "pubkey": "UFVC", "windows": {"installMode": "loud"}})",
         "`unknown install mode \"loud\"`"},
    };
    for (const Case& c : cases) {
        auto settings = host::detail::parse_updater_settings(nlohmann::ordered_json::parse(c.json));
        ASSERT_FALSE(settings.has_value()) << c.json;
        // Every refusal here carries ErrorKind::Updater.
        EXPECT_EQ(settings.error().kind, host::ErrorKind::Updater);
        EXPECT_EQ(host::describe_host_error(settings.error()), c.message);
    }
}

TEST(InstallerFileNameTest, KeepsOnlyAPlainLastSegment) {
    using host::detail::installer_file_name;
    // Only the last path segment is kept, after the query and fragment are dropped, so the slash
    // inside the query does not split the name.
    EXPECT_EQ(installer_file_name("https://d.example/releases/kiv-0.2.0.run"), "kiv-0.2.0.run");
    EXPECT_EQ(installer_file_name("https://d.example/releases/kiv.run?token=a/b#x"), "kiv.run");
    // An empty segment, a name starting with a dot and a percent-encoded segment like this one all
    // fall back to "installer".
    EXPECT_EQ(installer_file_name("https://d.example/releases/"), "installer");
    EXPECT_EQ(installer_file_name("https://d.example/releases/.hidden"), "installer");
    EXPECT_EQ(installer_file_name("https://d.example/releases/a%2F..%2Fb"), "installer");
}

}  // namespace

namespace {

TEST(UpdaterSettingsTest, AnUpdaterMadeFromNothingIsRefusedNotFollowed) {
    // An Updater made from nullptr must give each entry point (check, download-and-install,
    // install) the same refusal instead of being used.
    const host::Updater empty(nullptr);
    const host::Update update;
    const char* message = "`the updater was not built by get_updater`";
    EXPECT_EQ(host::describe_host_error(host::check_for_update(empty).error()), message);
    EXPECT_EQ(host::describe_host_error(
                  host::download_and_install_update(empty, update, nullptr, nullptr).error()),
              message);
    EXPECT_EQ(host::describe_host_error(host::detail::install_update(empty, update, {}).error()),
              message);
}

}  // namespace
