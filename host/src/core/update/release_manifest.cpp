// Reading the release manifest: every field is checked, and a manifest that lacks what an
// update needs is an error rather than a silently skipped release.
#include "core/update/release_manifest.hpp"

namespace host::detail {

namespace {

// A missing key and a JSON null both count as absent; any other non-string value is an error, so a
// mistyped field is reported rather than dropped.
Result<std::optional<std::string>> optional_text(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        return host_error(ErrorKind::InvalidInput,
                          std::string("the release manifest's \"") + key + "\" is not a text");
    return it->get<std::string>();
}

// Absence, a non-string and an empty string all give one error naming the place, e.g. "the release
// manifest's entry for linux-x86_64 has no \"url\" text".
Result<std::string> required_text(const nlohmann::json& object, const char* key,
                                  std::string_view where) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
        return host_error(ErrorKind::InvalidInput, "the release manifest's " + std::string(where) +
                                                       " has no \"" + key + "\" text");
    return it->get<std::string>();
}

}  // namespace

// Chosen at compile time; a target outside these four stops the build instead of looking up a
// wrong entry.
std::string_view current_platform_key() {
#if defined(__linux__) && defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__linux__) && defined(__aarch64__)
    return "linux-aarch64";
#elif defined(_WIN32) && defined(_M_ARM64)
    // The ARM64 test comes before plain _WIN32, which is defined on both Windows targets and would
    // otherwise match first.
    return "windows-aarch64";
#elif defined(_WIN32)
    return "windows-x86_64";
#else
#error "no release manifest platform key for this target"
#endif
}

Result<ReleaseManifest> parse_release_manifest(std::string_view text) {
    // Passing false turns a parse error into a discarded value instead of an exception.
    nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded())
        return host_error(ErrorKind::InvalidInput, "the release manifest is not valid JSON");
    if (!document.is_object())
        return host_error(ErrorKind::InvalidInput, "the release manifest is not a JSON object");

    ReleaseManifest manifest;
    manifest.version_text = HOST_TRY(required_text(document, "version", "release"));
    auto parsed = parse_semver(manifest.version_text);
    if (!parsed)
        return host_error(ErrorKind::InvalidInput,
                          "the release manifest's version \"" + manifest.version_text +
                              "\" is not a semantic version: " + parsed.error().message);
    manifest.version = std::move(*parsed);

    manifest.notes = HOST_TRY(optional_text(document, "notes"));
    manifest.pub_date = HOST_TRY(optional_text(document, "pub_date"));

    // Only the presence and object type of "platforms" are checked; its entries wait for
    // platform_release.
    const auto platforms = document.find("platforms");
    if (platforms == document.end() || !platforms->is_object())
        return host_error(ErrorKind::InvalidInput,
                          "the release manifest has no \"platforms\" object");
    manifest.document = std::move(document);
    return manifest;
}

Result<PlatformRelease> platform_release(const ReleaseManifest& manifest,
                                         std::string_view platform_key) {
    // at() needs no check because parse_release_manifest only returns manifests holding a
    // "platforms" object; a ReleaseManifest built without one would throw here.
    const nlohmann::json& platforms = manifest.document.at("platforms");
    const auto entry = platforms.find(std::string(platform_key));
    // An entry that is present but not an object is treated like a missing one.
    if (entry == platforms.end() || !entry->is_object())
        return host_error(
            ErrorKind::InvalidInput,
            "the release manifest has no entry for the platform " + std::string(platform_key));
    const std::string where = "entry for " + std::string(platform_key);
    std::string url = HOST_TRY(required_text(*entry, "url", where));
    std::string signature = HOST_TRY(required_text(*entry, "signature", where));
    return PlatformRelease{std::move(url), std::move(signature)};
}

}  // namespace host::detail
