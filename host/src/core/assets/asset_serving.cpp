// How the backends answer requests for the application origin from the asset provider.
#include <array>
#include <utility>

#include "host/assets.hpp"

namespace host {

std::string_view asset_content_type(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> types{{
        {".html", "text/html"},
        {".htm", "text/html"},
        {".css", "text/css"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".webp", "image/webp"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".wasm", "application/wasm"},
    }};
    for (const auto& [extension, type] : types)
        if (key.ends_with(extension))
            return type;
    return "application/octet-stream";
}

std::optional<AssetResponse> serve_asset(const AssetProvider& provider, std::string_view path) {
    if (const auto cut = path.find_first_of("?#"); cut != std::string_view::npos)
        path = path.substr(0, cut);
    if (!path.empty() && path != "/") {
        if (auto body = provider.get(path))
            return AssetResponse{std::move(*body), asset_content_type(path)};
    }
    // The page is a single document: the root and every path it does not have get the document.
    if (auto document = provider.get(ASSET_DOCUMENT_KEY))
        return AssetResponse{std::move(*document), asset_content_type(ASSET_DOCUMENT_KEY)};
    return std::nullopt;
}

}  // namespace host
