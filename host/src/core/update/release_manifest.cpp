// Reading the release manifest: every field is checked, and a manifest that lacks what an
// update needs is an error rather than a silently skipped release.
#include "core/update/release_manifest.hpp"

namespace host::detail {

namespace {

std::expected<std::optional<std::string>, std::string> optional_text(const nlohmann::json& object,
                                                                     const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        return std::unexpected(std::string("the release manifest's \"") + key + "\" is not a text");
    return it->get<std::string>();
}

std::expected<std::string, std::string> required_text(const nlohmann::json& object, const char* key,
                                                      std::string_view where) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
        return std::unexpected("the release manifest's " + std::string(where) + " has no \"" + key +
                               "\" text");
    return it->get<std::string>();
}

}  // namespace

std::string_view current_platform_key() {
#if defined(__linux__) && defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__linux__) && defined(__aarch64__)
    return "linux-aarch64";
#elif defined(_WIN32) && defined(_M_ARM64)
    return "windows-aarch64";
#elif defined(_WIN32)
    return "windows-x86_64";
#else
#error "no release manifest platform key for this target"
#endif
}

std::expected<ReleaseManifest, std::string> parse_release_manifest(std::string_view text) {
    nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded())
        return std::unexpected(std::string("the release manifest is not valid JSON"));
    if (!document.is_object())
        return std::unexpected(std::string("the release manifest is not a JSON object"));

    ReleaseManifest manifest;
    auto version = required_text(document, "version", "release");
    if (!version)
        return std::unexpected(version.error());
    manifest.version_text = *version;
    auto parsed = parse_semver(manifest.version_text);
    if (!parsed)
        return std::unexpected("the release manifest's version \"" + manifest.version_text +
                               "\" is not a semantic version: " + parsed.error());
    manifest.version = std::move(*parsed);

    auto notes = optional_text(document, "notes");
    if (!notes)
        return std::unexpected(notes.error());
    manifest.notes = std::move(*notes);
    auto pub_date = optional_text(document, "pub_date");
    if (!pub_date)
        return std::unexpected(pub_date.error());
    manifest.pub_date = std::move(*pub_date);

    const auto platforms = document.find("platforms");
    if (platforms == document.end() || !platforms->is_object())
        return std::unexpected(std::string("the release manifest has no \"platforms\" object"));
    manifest.document = std::move(document);
    return manifest;
}

std::expected<PlatformRelease, std::string> platform_release(const ReleaseManifest& manifest,
                                                             std::string_view platform_key) {
    const nlohmann::json& platforms = manifest.document.at("platforms");
    const auto entry = platforms.find(std::string(platform_key));
    if (entry == platforms.end() || !entry->is_object())
        return std::unexpected("the release manifest has no entry for the platform " +
                               std::string(platform_key));
    const std::string where = "entry for " + std::string(platform_key);
    auto url = required_text(*entry, "url", where);
    if (!url)
        return std::unexpected(url.error());
    auto signature = required_text(*entry, "signature", where);
    if (!signature)
        return std::unexpected(signature.error());
    return PlatformRelease{std::move(*url), std::move(*signature)};
}

}  // namespace host::detail
