// The update service: manifest check, download, signature check and install.
#include "core/update/update_service.hpp"

#include "core/host_key.hpp"
#include "core/update/installer.hpp"
#include "core/update/minisign.hpp"
#include "core/update/release_manifest.hpp"
#include "host/process.hpp"

#ifndef KIV_UPDATER_VERSION
// A build that does not define the version reports "0", so the user agent always has text after
// its slash.
#define KIV_UPDATER_VERSION "0"
#endif

namespace host {

namespace detail {

namespace {

// parse_updater_settings already limits the mode to three values; "basicUi" maps to no arguments.
std::vector<std::string> installer_arguments(const std::string& install_mode) {
    if (install_mode == "passive")
        return {"--passive"};
    if (install_mode == "quiet")
        return {"--quiet"};
    return {};  // basicUi: the installer's own dialogs
}

// Both the "https" scheme and a non-empty host are required; a text that parse_url rejects fails
// too.
bool is_https_url(const std::string& text) {
    auto url = parse_url(text);
    return url && url->scheme() == "https" && !url->host().empty();
}

// The configured headers, the default Accept unless they carry one, and the service's own agent.
HttpGet service_request(const UpdaterState& state, std::string url, const char* default_accept) {
    HttpGet request;
    request.url = std::move(url);
    // The headers are copied per request, so adding Accept never changes the settings.
    request.headers = state.settings.headers;
    if (!has_header(request.headers, "Accept"))
        request.headers.emplace_back("Accept", default_accept);
    request.user_agent = updater_user_agent();
    request.ca_file = state.settings.test_ca_file;
    return request;
}

Result<std::string> fetch_manifest(const UpdaterState& state, const std::string& endpoint) {
    auto reply = http_get(service_request(state, endpoint, "application/json"));
    if (!reply)
        return std::unexpected(updater_error(reply.error().message));
    // Any status outside 200 to 299 fails this endpoint, e.g. "...status: 404 Not Found";
    // check_for_update then tries the next one.
    if (reply->status < 200 || reply->status > 299)
        return std::unexpected(updater_error("Release manifest request failed with status: " +
                                             status_text(reply->status)));
    return std::string(reply->body.begin(), reply->body.end());
}

Status verify_package(const UpdaterState& state, const Update& update,
                      std::span<const std::uint8_t> package) {
    // The public key is decoded on every check, so an invalid configured key shows only when a
    // package is verified, not when the updater is built.
    auto key = decode_minisign_public_key(state.settings.pubkey);
    if (!key)
        return std::unexpected(updater_error(key.error().message));
    if (auto verified = verify_minisign(package, update.signature, *key); !verified)
        return std::unexpected(updater_error(verified.error().message));
    return {};
}

}  // namespace

// e.g. "no update endpoint is configured" displays as `no update endpoint is configured`.
Error updater_error(const std::string& message) {
    return Error{ErrorKind::Updater, "`" + message + "`"};
}

namespace {
// An Updater made from nothing (its constructor takes any pointer) has no settings to use.
Error no_state_error() {
    return updater_error("the updater was not built by get_updater");
}
}  // namespace

std::string updater_user_agent() {
    return std::string("kiv-desktop-updater/") + KIV_UPDATER_VERSION;
}

// Requires at least one endpoint, each an HTTPS text, and a non-empty pubkey; a missing or
// non-array "endpoints" and an empty array end in the same error. installMode is checked only when
// present.
Result<UpdaterSettings> parse_updater_settings(const nlohmann::ordered_json& settings) {
    if (!settings.is_object())
        return std::unexpected(updater_error("the update service is not configured"));
    UpdaterSettings out;
    const auto endpoints = settings.find("endpoints");
    if (endpoints != settings.end() && endpoints->is_array()) {
        for (const auto& endpoint : *endpoints) {
            if (!endpoint.is_string())
                return std::unexpected(updater_error("an update endpoint is not a text"));
            const std::string& text = endpoint.get_ref<const std::string&>();
            if (!is_https_url(text))
                return std::unexpected(
                    updater_error("the update endpoint " + text + " is not an HTTPS address"));
            out.endpoints.push_back(text);
        }
    }
    if (out.endpoints.empty())
        return std::unexpected(updater_error("no update endpoint is configured"));

    const auto pubkey = settings.find("pubkey");
    if (pubkey == settings.end() || !pubkey->is_string() ||
        pubkey->get_ref<const std::string&>().empty())
        return std::unexpected(updater_error("no update public key is configured"));
    out.pubkey = pubkey->get<std::string>();

    // A "windows" value that is not an object, or one without installMode, leaves the default
    // "passive".
    if (const auto windows = settings.find("windows");
        windows != settings.end() && windows->is_object()) {
        if (const auto mode = windows->find("installMode"); mode != windows->end()) {
            if (!mode->is_string() ||
                (*mode != "passive" && *mode != "quiet" && *mode != "basicUi"))
                return std::unexpected(updater_error("unknown install mode " + mode->dump()));
            out.install_mode = mode->get<std::string>();
        }
    }
    // A testCaFile that is not a string is skipped without an error, unlike the other fields.
    if (const auto ca = settings.find("testCaFile"); ca != settings.end() && ca->is_string())
        out.test_ca_file = ca->get<std::string>();
    return out;
}

Updater make_updater(UpdaterSettings settings, const SemVer& current_version) {
    auto state = std::make_shared<UpdaterState>();
    state->settings = std::move(settings);
    state->current_version = current_version;
    // Built from the parts: 1.4.0 with pre "beta.2" and build "7" reads "1.4.0-beta.2+7".
    state->current_version_text = std::to_string(current_version.major) + "." +
                                  std::to_string(current_version.minor) + "." +
                                  std::to_string(current_version.patch);
    if (!current_version.pre.empty())
        state->current_version_text += "-" + current_version.pre;
    if (!current_version.build.empty())
        state->current_version_text += "+" + current_version.build;
    return Updater(std::move(state));
}

Result<std::vector<std::uint8_t>> download_update(
    const Updater& updater, const Update& update,
    const std::function<void(std::size_t chunk, std::optional<std::size_t> total)>& on_chunk,
    const std::function<void()>& on_download_finished) {
    // An Updater not made by make_updater has no state; every entry point checks this before using
    // it.
    if (!updater.state(detail::host_key))
        return std::unexpected(no_state_error());
    const UpdaterState& state = *updater.state(detail::host_key);
    HttpGet request = service_request(state, update.download_url, "application/octet-stream");
    request.on_chunk = on_chunk;
    auto reply = http_get(request);
    if (!reply)
        return std::unexpected(updater_error(reply.error().message));
    if (reply->status < 200 || reply->status > 299)
        return std::unexpected(
            updater_error("Download request failed with status: " + status_text(reply->status)));
    // Fires after a 2xx status and the whole body but before the signature check, so a package
    // that then fails verification has already been reported as downloaded.
    if (on_download_finished)
        on_download_finished();
    HOST_TRY(verify_package(state, update, reply->body));
    // Only bytes that passed verify_package are returned; on any failure the body is dropped.
    return std::move(reply->body);
}

Status install_update(const Updater& updater, const Update& update,
                      std::span<const std::uint8_t> package) {
    if (!updater.state(detail::host_key))
        return std::unexpected(no_state_error());
    const UpdaterState& state = *updater.state(detail::host_key);
    // Checked again here, so no path can start bytes that did not come through the check.
    HOST_TRY(verify_package(state, update, package));
    // The file name comes from the download address, and the arguments from the configured install
    // mode.
    auto started = start_installer(package, installer_file_name(update.download_url),
                                   installer_arguments(state.settings.install_mode));
    if (!started)
        return std::unexpected(updater_error(started.error().message));
    // Reached only once the installer runs; the process ends here with status 0.
    exit_process(0);
}

}  // namespace detail

Result<Updater> get_updater(const AppHandle& app) {
    const AppContext& context = app_context(app);
    const auto entry = context.config.plugins.find("updater");
    if (entry == context.config.plugins.end())
        return std::unexpected(detail::updater_error("the update service is not configured"));
    detail::UpdaterSettings settings = HOST_TRY(detail::parse_updater_settings(*entry));
    // The current version is the package version of the running app.
    return detail::make_updater(std::move(settings), context.package.version);
}

Result<std::optional<Update>> check_for_update(const Updater& updater) {
    if (!updater.state(detail::host_key))
        return std::unexpected(detail::no_state_error());
    const detail::UpdaterState& state = *updater.state(detail::host_key);
    // Starts as an error, so an endpoint list that yields no manifest still leaves an error to
    // return.
    Result<std::string> text =
        std::unexpected(detail::updater_error("no update endpoint is configured"));
    // Endpoints are tried in order and the first 2xx manifest wins; only fetch failures move on,
    // while a manifest that then fails to parse ends the check. When all fail, the last error is
    // returned.
    for (const std::string& endpoint : state.settings.endpoints) {
        text = detail::fetch_manifest(state, endpoint);
        if (text)
            break;
    }
    if (!text)
        return std::unexpected(text.error());

    auto manifest = detail::parse_release_manifest(*text);
    if (!manifest)
        return std::unexpected(detail::updater_error(manifest.error().message));
    // An equal or older version means no update: 1.2.0 against 1.2.0 gives 0 and returns nullopt
    // before the platform entry is read, so a missing entry is then no error.
    if (compare_semver(manifest->version, state.current_version) <= 0)
        return std::nullopt;

    auto release = detail::platform_release(*manifest, detail::current_platform_key());
    if (!release)
        return std::unexpected(detail::updater_error(release.error().message));
    // The package address comes from the fetched manifest, not the configuration, so it is held to
    // the same HTTPS rule as the endpoints.
    if (!detail::is_https_url(release->url))
        return std::unexpected(detail::updater_error("the update's address " + release->url +
                                                     " is not an HTTPS address"));

    Update update;
    update.version = manifest->version_text;
    update.current_version = state.current_version_text;
    update.download_url = std::move(release->url);
    update.signature = std::move(release->signature);
    update.notes = std::move(manifest->notes);
    update.pub_date = std::move(manifest->pub_date);
    update.raw = std::move(manifest->document);
    return update;
}

Status download_and_install_update(
    const Updater& updater, const Update& update,
    const std::function<void(std::size_t chunk, std::optional<std::size_t> total)>& on_chunk,
    const std::function<void()>& on_download_finished) {
    // Download and verification finish before install_update, which checks the same bytes once
    // more.
    const std::vector<std::uint8_t> package =
        HOST_TRY(detail::download_update(updater, update, on_chunk, on_download_finished));
    return detail::install_update(updater, update, package);
}

}  // namespace host
