// The update service: a release manifest fetched from the build-time endpoint, compared with
// the running version, and a package installed only when its minisign signature verifies
// against the build-time public key.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "host/app.hpp"
#include "host/error.hpp"
#include "host/host_key.hpp"

namespace host {

namespace detail {
struct UpdaterState;
}

// The check reads throws into nlohmann::json's own noexcept move and destructor; no code of
// ours can throw there.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct Update {
    std::string version;          // the release's version text
    std::string current_version;  // the running version
    std::string download_url;
    std::string signature;  // Base64 of a minisign signature file
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    nlohmann::json raw;  // the manifest's entry, for the page
};

class Updater {
  public:
    explicit Updater(std::shared_ptr<detail::UpdaterState> state) : state_(std::move(state)) {}
    const std::shared_ptr<detail::UpdaterState>& state(detail::HostKey) const { return state_; }

  private:
    std::shared_ptr<detail::UpdaterState> state_;
};

// An updater from the build-time configuration, `app_context(app).config.plugins["updater"]`:
//   "endpoints"  release manifest addresses (HTTPS), tried in order
//   "pubkey"     Base64 of the minisign public-key file whose secret half signs the packages
//   "windows"    {"installMode": "passive" | "quiet" | "basicUi"}; here "passive" starts the
//                installer with `--passive`, "quiet" with `--quiet`, "basicUi" without argument
//   "testCaFile" tests only: a CA bundle that replaces the system's certificate store, so a
//                test reaches its local server; the build-time values never carry it
// or an error (not configured, no endpoint, no key, ...). Every error of the update service is
// of kind Updater, its display text the service's message enclosed in backquotes.
Result<Updater> get_updater(const AppHandle& app);
// Blocks until the manifest is fetched: no update, an update, or an error.
Result<std::optional<Update>> check_for_update(const Updater& updater);
// Blocks: one GET of the package, its minisign signature checked against the key, then the
// install; nothing is installed unless the signature verifies. Installing ends the process with
// status 0 on this platform, so this returns only with an error here.
Status download_and_install_update(
    const Updater& updater, const Update& update,
    const std::function<void(std::size_t chunk, std::optional<std::size_t> total)>& on_chunk,
    const std::function<void()>& on_download_finished);

}  // namespace host
