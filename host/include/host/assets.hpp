// The embedded asset table as the build emits it (Brotli streams, a perfect-hash index over
// the keys, the script hashes), and the asset provider the host serves it through.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "host/context.hpp"

namespace host {

struct EmbeddedAsset {
    std::string_view key;                    // "/index.html", "/assets/..."
    std::span<const std::uint8_t> compressed;  // one complete Brotli stream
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

// The host's asset provider over a table; every `get` decodes its entry afresh.
std::shared_ptr<const AssetProvider> make_asset_provider(AssetTable table);

}  // namespace host
