// The application context as the build fixes it: manifest values, the update service's
// settings and key, the package information, the default window icon and the page scripts.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <fstream>
#include <sstream>

#include "app_context.hpp"
#include "kiv/update_build_settings.hpp"

namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string base64_decode(std::string text) {
    while (text.size() % 4 != 0)
        text += '=';
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0)
        return {};
    out.resize(static_cast<std::size_t>(n) -
               static_cast<std::size_t>(std::count(text.end() - 2, text.end(), '=')));
    return out;
}

const host::AppContext& context() {
    static const host::AppContext built =
        kiv::build_app_context(kiv::embedded_asset_table()).value();
    return built;
}

TEST(AppContext, ManifestValues) {
    const host::AppManifest& m = context().config;
    EXPECT_EQ(m.product_name, "KIV - ERP");
    EXPECT_EQ(m.version, "0.1.3");
    EXPECT_EQ(m.identifier, "com.kiv.desktop");
    EXPECT_FALSE(m.main_binary_name);
    EXPECT_TRUE(m.windows.empty());
    EXPECT_FALSE(m.security_policy);
    EXPECT_FALSE(m.dev_security_policy);
    EXPECT_FALSE(m.freeze_prototype);
    EXPECT_TRUE(m.with_global_page_api);
    ASSERT_TRUE(m.dev_url);
    EXPECT_EQ(m.dev_url->scheme(), "http");
    EXPECT_EQ(m.dev_url->host(), "localhost");
    EXPECT_EQ(m.dev_url->port(), 1420);
    EXPECT_EQ(m.dev_url->path(), "/");
    EXPECT_EQ(m.frontend_dist, "../dist");
    EXPECT_EQ(m.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                        "icons/128x128@2x.png", "icons/icon.icns",
                                                        "icons/icon.ico"}));
    EXPECT_TRUE(context().access);
    EXPECT_TRUE(context().assets);
}

TEST(AppContext, UpdaterIsTheOnlyFacilitySettingWithKeysInOrder) {
    const auto& plugins = context().config.plugins;
    ASSERT_EQ(plugins.size(), 1u);
    const auto& updater = plugins.at("updater");
    std::vector<std::string> keys;
    for (const auto& [key, value] : updater.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"endpoints", "pubkey", "windows"}));
    EXPECT_EQ(updater["endpoints"], nlohmann::ordered_json::array({kiv::build::UPDATE_ENDPOINT}));
    EXPECT_TRUE(
        std::string(kiv::build::UPDATE_ENDPOINT).ends_with("/downloads/desktop/latest.json"));
    EXPECT_TRUE(std::string(kiv::build::UPDATE_ENDPOINT).starts_with("https://"));
    EXPECT_EQ(updater["windows"], nlohmann::ordered_json({{"installMode", "passive"}}));
}

TEST(AppContext, PubkeyIsTheBase64OfTheWholeKeyFile) {
    const std::string pubkey = context().config.plugins["updater"]["pubkey"];
    const std::string file = read_text(KIV_TEST_PUBKEY_FILE);
    EXPECT_EQ(base64_decode(pubkey), file);
    EXPECT_EQ(pubkey.find('='), std::string::npos);

    // A comment line ending in the key id, then the key: algorithm "Ed", the id (least
    // significant byte first) and 32 bytes of Ed25519 public key.
    const auto newline = file.find('\n');
    ASSERT_NE(newline, std::string::npos);
    const std::string comment = file.substr(0, newline);
    const std::string key_line =
        file.substr(newline + 1, file.find('\n', newline + 1) - newline - 1);
    ASSERT_GE(comment.size(), 16u);
    const std::string key_id_hex = comment.substr(comment.size() - 16);
    EXPECT_EQ(key_id_hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << comment;
    const std::string key = base64_decode(key_line);
    ASSERT_EQ(key.size(), 42u);
    EXPECT_EQ(key.substr(0, 2), "Ed");
    std::string id_hex;
    for (int i = 9; i >= 2; --i) {
        char buf[3];
        std::snprintf(buf, sizeof buf, "%02X",
                      static_cast<unsigned char>(key[static_cast<std::size_t>(i)]));
        id_hex += buf;
    }
    EXPECT_EQ(id_hex, key_id_hex);
    // The shipped key file has the documented form: 114 bytes, 152 characters of Base64.
    if (std::string(KIV_TEST_PUBKEY_FILE).ends_with("shell/app/release-key.pub")) {
        EXPECT_EQ(file.size(), 114u);
        EXPECT_EQ(pubkey.size(), 152u);
    }
}

TEST(AppContext, PackageVersionIsPlainSemver) {
    const host::PackageDetails& p = context().package;
    EXPECT_EQ(p.name, "KIV - ERP");
    EXPECT_EQ(p.version.major, 0u);
    EXPECT_EQ(p.version.minor, 1u);
    EXPECT_EQ(p.version.patch, 3u);
    EXPECT_TRUE(p.version.pre.empty());
    EXPECT_TRUE(p.version.build.empty());
    EXPECT_EQ(p.authors, "you");
    EXPECT_EQ(p.description.size(), 11u);
    EXPECT_EQ(p.package_name, "kiv-shell");
}

TEST(AppContext, DefaultWindowIconIsThe16PixelImageTopDown) {
    EXPECT_FALSE(context().app_icon);
    EXPECT_FALSE(context().tray_icon);
    ASSERT_TRUE(context().default_window_icon);
    const host::IconImage& icon = *context().default_window_icon;
    EXPECT_EQ(icon.width, 16u);
    EXPECT_EQ(icon.height, 16u);
    ASSERT_EQ(icon.rgba.size(), 1024u);
    auto pixel = [&](unsigned x, unsigned y) { return icon.rgba.subspan(4 * (16 * y + x), 4); };
    // Rounded corners are transparent; the mark is lighter blue above, darker below, which
    // tells rows from the top from rows from the bottom and red from blue.
    EXPECT_EQ(pixel(0, 0)[3], 0);
    EXPECT_EQ(pixel(15, 15)[3], 0);
    const auto top = pixel(7, 2), bottom = pixel(7, 13);
    EXPECT_EQ(top[3], 255);
    EXPECT_EQ(bottom[3], 255);
    EXPECT_GT(top[2], top[0]);
    EXPECT_GT(top[2], bottom[2]);
}

TEST(AppContext, PageScriptsAreTheFourInjectScriptsInOrder) {
    const auto& scripts = context().page_scripts;
    const char* files[] = {"host-api.js", "opener-api.js", "process-api.js", "updater-api.js"};
    ASSERT_EQ(scripts.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(scripts[i],
                  read_text(std::string(KIV_TEST_SOURCE_DIR) + "/host/page/inject/" + files[i]))
            << files[i];
}

}  // namespace
