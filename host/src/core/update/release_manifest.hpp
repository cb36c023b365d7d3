// The release manifest that the update endpoint serves: one JSON object with "version",
// "notes", "pub_date" and, per platform key, the package's address and signature.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/context.hpp"

namespace host::detail {

// The key under "platforms" that this build looks up, e.g. "linux-x86_64".
std::string_view current_platform_key();

// The check reads throws into nlohmann::json's own noexcept move and destructor; no code of
// ours can throw there.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct ReleaseManifest {
    std::string version_text;
    SemVer version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    nlohmann::json document;  // the whole manifest as received
};

struct PlatformRelease {
    std::string url;
    std::string signature;
};

// Parses the manifest's common part; the platform entries are read only when needed.
Result<ReleaseManifest> parse_release_manifest(std::string_view text);
Result<PlatformRelease> platform_release(const ReleaseManifest& manifest,
                                         std::string_view platform_key);

}  // namespace host::detail
