// Builds the application context from the values fixed at build time.
#include "app_context.hpp"

#include <string_view>

#include "app_data.hpp"
#include "host/access.hpp"
#include "kiv/build_settings.hpp"
#include "update_settings.hpp"

namespace kiv {
namespace {

// Constant texts of the package information, referred to where they lie.
constexpr std::string_view PACKAGE_AUTHORS = "you";
constexpr std::string_view PACKAGE_DESCRIPTION = "A shell app";

// Builds the updater plugin's settings: a single endpoint, the public key and the Windows install
// mode, taken from the build-time update settings.
nlohmann::ordered_json updater_settings() {
    const UpdateBuildSettings settings = update_build_settings();
    nlohmann::ordered_json updater = nlohmann::ordered_json::object();
    updater["endpoints"] = nlohmann::ordered_json::array({settings.endpoint});
    updater["pubkey"] = settings.pubkey;
    updater["windows"] = nlohmann::ordered_json{{"installMode", build::UPDATE_INSTALL_MODE}};
    // Only a test build names a CA of its own; every other build trusts the system's store.
    if (!settings.test_ca_file.empty())
        updater["testCaFile"] = settings.test_ca_file;
    return updater;
}

}  // namespace

Expected<host::AppContext> build_app_context(host::AssetTable assets) {
    host::AppContext context;
    host::AppManifest& config = context.config;
    config.product_name = build::PRODUCT_NAME;
    config.version = build::VERSION;
    config.identifier = build::IDENTIFIER;
    // No windows and no security policies are set here, so the context keeps none of either.
    config.windows = {};
    config.security_policy = std::nullopt;
    config.dev_security_policy = std::nullopt;
    config.with_global_page_api = true;

    auto dev_url = host::parse_url(build::DEV_URL);
    // A development address that does not parse ends the build of the context with the address and
    // the parser's message.
    if (!dev_url)
        return fail("development address " + std::string(build::DEV_URL) + ": " +
                    dev_url.error().message);
    config.dev_url = std::move(*dev_url);
    config.frontend_dist = build::FRONTEND_DIST;
    config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                           "icons/icon.icns", "icons/icon.ico"};
    config.plugins = nlohmann::ordered_json::object();
    // The updater entry is the only plugin setting placed in the otherwise empty object.
    config.plugins["updater"] = updater_settings();

    context.assets = host::make_asset_provider(assets);

    auto version = host::parse_semver(build::VERSION);
    // The version must parse as a semantic version here, even though config.version already keeps
    // the raw text.
    if (!version)
        return fail("version " + std::string(build::VERSION) + ": " + version.error().message);
    context.package =
        host::PackageDetails{build::PRODUCT_NAME, std::move(*version), PACKAGE_AUTHORS,
                             PACKAGE_DESCRIPTION, build::PACKAGE_NAME};

    auto access = host::make_access_policy(resolved_access_rules());
    // Rules that fail to form a policy are reported through describe_host_error, so no context is
    // returned.
    if (!access)
        return fail("access rules: " + host::describe_host_error(access.error()));
    context.access = std::move(*access);

    context.app_icon = std::nullopt;
    context.default_window_icon = default_window_icon_image();
    context.tray_icon = std::nullopt;
    const auto scripts = page_api_scripts();
    // The scripts are copied from the embedded span, in their embedded order.
    context.page_scripts.assign(scripts.begin(), scripts.end());
    return context;
}

}  // namespace kiv
