// Everything the host needs before it can build the application: the build-time
// configuration, package information, icons, access policy, embedded assets and page scripts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/data.hpp"
#include "host/error.hpp"

namespace host {

class AppHandle;

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre;    // pre-release part, empty when none
    std::string build;  // build metadata, empty when none
};
Result<SemVer> parse_semver(std::string_view text);
// Semantic-version precedence (build metadata ignored): <0, 0, >0.
int compare_semver(const SemVer& a, const SemVer& b);

// RGBA pixels, rows from the top; the bytes are constant data referred to where they lie.
struct IconImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;
};

struct WindowDefinition {
    std::string label;
};

struct AppManifest {
    std::string product_name;
    std::optional<std::string> main_binary_name;
    std::string version;
    std::string identifier;
    std::vector<WindowDefinition> windows;
    std::optional<std::string> security_policy;
    std::optional<std::string> dev_security_policy;
    bool freeze_prototype = false;
    bool with_global_page_api = true;
    bool macos_private_api = false;
    bool linux_app_id = false;
    std::optional<Url> dev_url;
    std::string frontend_dist;
    std::vector<std::string> bundle_icons;
    nlohmann::ordered_json plugins = nlohmann::ordered_json::object();  // facility name -> settings
};

struct PackageDetails {
    std::string name;
    SemVer version;
    std::string_view authors;
    std::string_view description;
    std::string_view package_name;
};

// Who makes a page call, as the access check sees it.
struct CallerInfo {
    std::string_view webview_label;
    std::string_view window_label;
    bool local = false;             // the page has the application origin
    const Url* page_url = nullptr;  // the calling page's main-frame address
};

// A facility's scope: JSON entries that let a request through, and entries that refuse it.
struct Scope {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

// Decides which page may call which command. The check runs before any handler.
class AccessPolicy {
  public:
    virtual ~AccessPolicy() = default;
    // Success when a grant covers the call; otherwise a NotAllowed error naming the command.
    virtual Status check(const CallerInfo& caller, std::string_view command_key) const = 0;
    // The global scope of a facility ("opener"), or nothing.
    virtual const Scope* global_scope(std::string_view facility) const {
        (void)facility;
        return nullptr;
    }
};

struct AssetEntry {
    std::string_view key;
    std::span<const std::uint8_t> compressed;
};

struct ScriptHash {
    enum class Kind { Script, Style } kind = Kind::Script;
    std::string_view value;
};

// The embedded page files, served at the application origin.
class AssetProvider {
  public:
    virtual ~AssetProvider() = default;
    virtual void setup(const AppHandle& app) const { (void)app; }
    // The decoded bytes of the entry with exactly this key, or nothing (also when it fails to
    // decode).
    virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
    virtual std::vector<AssetEntry> iterate() const = 0;
    virtual std::vector<ScriptHash> script_hashes(std::string_view document_key) const = 0;
};

struct AppContext {
    AppManifest config;
    PackageDetails package;
    std::optional<IconImage> app_icon;
    std::optional<IconImage> default_window_icon;
    std::optional<IconImage> tray_icon;
    std::shared_ptr<const AccessPolicy> access;
    std::shared_ptr<const AssetProvider> assets;
    // Scripts given to every web view at the start of every page while the page API is on.
    std::vector<std::string_view> page_scripts;
};

}  // namespace host
