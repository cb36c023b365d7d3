// The embedded asset table as the build emits it (Brotli streams, a perfect-hash index over
// the keys, the script hashes), and the asset provider the host serves it through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "host/context.hpp"

namespace host {

struct EmbeddedAsset {
    std::string_view key;                      // "/index.html", "/assets/..."
    std::span<const std::uint8_t> compressed;  // one complete Brotli stream
    std::size_t decoded_size = 0;              // what the stream should decode to; 0 when unknown
};

struct PageHashes {
    std::string_view document_key;
    std::span<const ScriptHash> hashes;
};

struct AssetTable {
    std::span<const EmbeddedAsset> slots;
    // The build's index: the one slot a key can live in (any value; the key is compared whole).
    std::uint32_t (*slot_of)(std::string_view key) = nullptr;
    std::span<const ScriptHash> global_hashes;
    std::span<const PageHashes> page_hashes;
};

// The hash behind the build's two-level index: a key's bucket is
// asset_key_hash(key, 0) % buckets, its slot asset_key_hash(key, seed of that bucket) % slots.
// It lives here so the build tool and the table it emits hash the same way.
constexpr std::uint32_t asset_key_hash(std::string_view key, std::uint32_t seed) {
    std::uint32_t h = 2166136261u ^ (seed * 0x9e3779b9u);
    for (char c : key) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

// The host's asset provider over a table; every `get` decodes its entry afresh.
std::shared_ptr<const AssetProvider> make_asset_provider(AssetTable table);

// Decodes one complete Brotli stream into a new buffer. Nothing when the stream is damaged,
// truncated or followed by stray bytes; never partial bytes. `size_hint` only reserves.
std::optional<std::vector<std::uint8_t>> decode_brotli_stream(std::span<const std::uint8_t> stream,
                                                              std::size_t size_hint = 0);

// ---- serving at the application origin (shared by the backends) ---------------------------

// The key of the page's document, which also answers every path that names no entry.
inline constexpr std::string_view ASSET_DOCUMENT_KEY = "/index.html";

// The content type for a key, from its extension ("text/html", "text/css",
// "text/javascript", "image/svg+xml", ...; "application/octet-stream" when unknown).
std::string_view asset_content_type(std::string_view key);

struct AssetResponse {
    std::vector<std::uint8_t> body;
    std::string_view content_type;
};

// The answer to a request for `path` at the application origin: the entry at that key, or the
// document for the root path and for every path that names no readable entry. Nothing only
// when even the document cannot be read. No security-policy header is ever implied.
std::optional<AssetResponse> serve_asset(const AssetProvider& provider, std::string_view path);

}  // namespace host
