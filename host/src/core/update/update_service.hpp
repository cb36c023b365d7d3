// The update service inside the host: its settings (from the "updater" entry of the build-time
// plugin configuration), the state behind `host::Updater`, and the two halves of an install,
// download-and-verify and start, which the page commands use one at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/update/http_client.hpp"
#include "host/updater.hpp"

namespace host::detail {

struct UpdaterSettings {
    std::vector<std::string> endpoints;  // release manifest addresses, tried in order
    std::string pubkey;                  // Base64 of a minisign public-key file
    std::string install_mode = "passive";
    HttpHeaders headers;  // extra request headers (the shell configures none)
    // Trust this CA bundle instead of the system's store. Tests set it to reach their local
    // server; the build-time values never carry it.
    std::optional<std::string> test_ca_file;
};

struct UpdaterState {
    UpdaterSettings settings;
    SemVer current_version;
    std::string current_version_text;
};

// Reads the plugin configuration object ({"endpoints", "pubkey", "windows": {"installMode"}}).
Result<UpdaterSettings> parse_updater_settings(const nlohmann::ordered_json& settings);
Updater make_updater(UpdaterSettings settings, const SemVer& current_version);

// The service's own user agent.
std::string updater_user_agent();

// One GET of the package, the whole body, then its signature check: the verified bytes.
Result<std::vector<std::uint8_t>> download_update(
    const Updater& updater, const Update& update,
    const std::function<void(std::size_t chunk, std::optional<std::size_t> total)>& on_chunk,
    const std::function<void()>& on_download_finished);
// Starts the verified package in the configured install mode and ends the process with
// status 0; returns only with the reason it could not start it.
Status install_update(const Updater& updater, const Update& update,
                      std::span<const std::uint8_t> package);

// An error of the service: its display text is the message enclosed in backquotes.
Error updater_error(const std::string& message);

}  // namespace host::detail
