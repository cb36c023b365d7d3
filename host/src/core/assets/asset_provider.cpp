// The asset provider over the build's table: whole-key lookups through its index, and a fresh
// decoding of the entry for every request.
#include <algorithm>

#include "host/assets.hpp"

namespace host {
namespace {

class TableProvider final : public AssetProvider {
  public:
    explicit TableProvider(AssetTable table) : table_(table) {}

    // Looks the whole key up, then decodes the stored compressed bytes again on every call, with
    // `decoded_size` as the starting output size; an unknown key or a failed decode both give
    // nothing.
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
        const EmbeddedAsset* entry = find(key);
        if (entry == nullptr)
            return std::nullopt;
        return decode_brotli_stream(entry->compressed, entry->decoded_size);
    }

    // Hands out each slot's key with its still-compressed bytes, in table order, without decoding
    // any of them.
    std::vector<AssetEntry> iterate() const override {
        std::vector<AssetEntry> out;
        out.reserve(table_.slots.size());
        for (const EmbeddedAsset& slot : table_.slots)
            out.push_back({slot.key, slot.compressed});
        return out;
    }

    std::vector<ScriptHash> script_hashes(std::string_view document_key) const override {
        // The global hashes come first, then those of every page entry whose document key matches,
        // so several matching entries all add theirs.
        std::vector<ScriptHash> out(table_.global_hashes.begin(), table_.global_hashes.end());
        for (const PageHashes& page : table_.page_hashes)
            if (page.document_key == document_key)
                out.insert(out.end(), page.hashes.begin(), page.hashes.end());
        return out;
    }

  private:
    const EmbeddedAsset* find(std::string_view key) const {
        if (table_.slots.empty() || table_.slot_of == nullptr)
            return nullptr;
        // `slot_of` gives an index for any key, so the bound check and the key comparison below
        // reject out-of-range indices and keys that merely land on another entry's slot.
        const std::uint32_t slot = table_.slot_of(key);
        if (slot >= table_.slots.size())
            return nullptr;
        const EmbeddedAsset& entry = table_.slots[slot];
        return entry.key == key ? &entry : nullptr;
    }

    AssetTable table_;
};

}  // namespace

std::shared_ptr<const AssetProvider> make_asset_provider(AssetTable table) {
    return std::make_shared<TableProvider>(table);
}

}  // namespace host
