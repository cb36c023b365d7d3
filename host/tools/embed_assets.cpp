// Build tool: compresses every file of the page build's output folder into one Brotli stream
// each and emits the asset table (entries in index order, the perfect-hash index, the global
// script hashes, the empty per-page map) as a C++ source.
//
//   embed_assets --dist DIR --out FILE.cpp --function ns::name [--include HEADER]
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <numeric>
#include <optional>
#include <sstream>

#include <brotli/encode.h>
#include <openssl/evp.h>

#include "host/assets.hpp"
#include "source_writer.hpp"
#include "tool_args.hpp"

namespace fs = std::filesystem;

namespace {

// Quality 11 is Brotli's highest, and the window is 2^22 bytes. This costs time only here, at
// build time.
constexpr int BROTLI_QUALITY = 11;
constexpr int BROTLI_WINDOW_BITS = 22;

// key is the lookup path: "/" plus the path relative to the dist folder with forward slashes. For
// example, dist/assets/app.js becomes "/assets/app.js".
struct Asset {
    std::string key;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> compressed;
};

// Walks dist recursively and keeps only regular files. Any listing error stops the loop and is
// reported after it.
host::Result<std::vector<Asset>> collect(const fs::path& dist) {
    std::error_code ec;
    if (!fs::is_directory(dist, ec))
        return host::host_error(host::ErrorKind::InvalidInput, "not a folder: " + dist.string());
    std::vector<Asset> assets;
    for (auto it = fs::recursive_directory_iterator(dist, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        Asset asset;
        // Appended rather than concatenated: GCC 12 at -O3 misreads "/" + string (-Wrestrict).
        asset.key = "/";
        asset.key += it->path().lexically_relative(dist).generic_string();
        // A file that cannot be read ends collect with that error at once.
        asset.bytes = HOST_TRY(tools::read_file_bytes(it->path().string()));
        assets.push_back(std::move(asset));
    }
    if (ec)
        return host::host_error(host::ErrorKind::Io,
                                "cannot list " + dist.string() + ": " + ec.message());
    // Sorting by key makes the order independent of listing order, so the index and the emitted
    // source are the same on every run.
    std::ranges::sort(assets, {}, &Asset::key);
    return assets;
}

// size is both the buffer capacity passed in and the count written out, hence the second resize.
// BrotliEncoderMaxCompressedSize returns 0 when it has no bound for the input, so input size plus
// 1024 is used instead.
host::Status compress(Asset& asset) {
    std::size_t size = BrotliEncoderMaxCompressedSize(asset.bytes.size());
    if (size == 0)
        size = asset.bytes.size() + 1024;
    asset.compressed.resize(size);
    if (!BrotliEncoderCompress(BROTLI_QUALITY, BROTLI_WINDOW_BITS, BROTLI_MODE_GENERIC,
                               asset.bytes.size(), asset.bytes.data(), &size,
                               asset.compressed.data()))
        return host::host_error(host::ErrorKind::Failed, "Brotli could not compress " + asset.key);
    asset.compressed.resize(size);
    // The program must decode exactly what the page build wrote; check it here, not at run time.
    const auto back = host::decode_brotli_stream(asset.compressed, asset.bytes.size());
    if (!back || *back != asset.bytes)
        return host::host_error(host::ErrorKind::Failed,
                                "Brotli round trip differs for " + asset.key);
    return {};
}

// The two-level index: one seed per bucket, chosen so every key lands in a slot of its own.
struct Index {
    // seeds is indexed by bucket. slot_of_asset is indexed by an asset's position in the sorted
    // list.
    std::vector<std::uint32_t> seeds;
    std::vector<std::size_t> slot_of_asset;
};

// Uses n buckets and n slots for n assets, where bucket = hash(key, 0) % n. Buckets are placed
// largest first, while most slots are still free. stable_sort keeps equal sizes in bucket order,
// so the seeds are reproducible. n must be at least 1, since it is used as a modulus.
host::Result<Index> build_index(const std::vector<Asset>& assets) {
    const std::uint32_t n = static_cast<std::uint32_t>(assets.size());
    Index index;
    index.seeds.assign(n, 0);
    index.slot_of_asset.assign(n, 0);
    std::vector<std::vector<std::size_t>> buckets(n);
    for (std::size_t i = 0; i < assets.size(); ++i)
        buckets[host::asset_key_hash(assets[i].key, 0) % n].push_back(i);
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::ranges::stable_sort(order, std::greater<>{},
                             [&](std::size_t b) { return buckets[b].size(); });

    std::vector<bool> taken(n, false);
    for (std::size_t b : order) {
        // The order is by size, descending, so the first empty bucket means all the rest are
        // empty. Their seed stays 0, and no key ever reads it.
        if (buckets[b].empty())
            break;
        bool placed = false;
        // Tries seeds 1 to 2^24-1 for this bucket. A seed fits only if every key lands on a free
        // slot and no two keys share one. For example, a bucket {a, b} whose seed sends both keys
        // to slot 3 fails at b.
        for (std::uint32_t seed = 1; seed < (1u << 24) && !placed; ++seed) {
            std::vector<std::uint32_t> slots;
            for (std::size_t i : buckets[b]) {
                const std::uint32_t slot = host::asset_key_hash(assets[i].key, seed) % n;
                if (taken[slot] || std::ranges::find(slots, slot) != slots.end())
                    break;
                slots.push_back(slot);
            }
            // A break left slots short, so the next seed is tried.
            if (slots.size() != buckets[b].size())
                continue;
            for (std::size_t k = 0; k < slots.size(); ++k) {
                taken[slots[k]] = true;
                index.slot_of_asset[buckets[b][k]] = slots[k];
            }
            index.seeds[b] = seed;
            placed = true;
        }
        if (!placed)
            return host::host_error(host::ErrorKind::Failed,
                                    "no perfect hash found for the asset keys");
    }
    return index;
}

// Builds a Content-Security-Policy hash source from the uncompressed bytes: their SHA-256 in
// padded Base64, inside 'sha256-…' quotes. A 32-byte digest gives 44 Base64 characters. The buffer
// also holds the NUL that EVP_EncodeBlock appends.
std::string csp_sha256(const std::vector<std::uint8_t>& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    unsigned char base64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    const int written = EVP_EncodeBlock(base64, digest, static_cast<int>(length));
    return "'sha256-" +
           std::string(reinterpret_cast<const char*>(base64), static_cast<std::size_t>(written)) +
           "'";
}

std::string emit(const std::vector<Asset>& assets, const Index& index,
                 const tools::QualifiedName& fn, const std::optional<std::string>& include) {
    // by_slot inverts slot_of_asset, so arrays and table entries come out in slot order and
    // SLOTS[slot] is the asset placed there.
    std::vector<std::size_t> by_slot(assets.size());
    for (std::size_t i = 0; i < assets.size(); ++i)
        by_slot[index.slot_of_asset[i]] = i;

    std::vector<std::string> includes{"<cstdint>", "<string_view>", "\"host/assets.hpp\""};
    if (include)
        includes.push_back("\"" + *include + "\"");
    std::ostringstream out;
    tools::write_preamble(out, "embed_assets", includes);
    out << "namespace {\n\n";
    for (std::size_t slot = 0; slot < by_slot.size(); ++slot) {
        const Asset& asset = assets[by_slot[slot]];
        out << "// " << asset.key << ": " << asset.bytes.size() << " bytes, "
            << asset.compressed.size() << " compressed\n";
        // Writes one DATA_<slot> array of compressed bytes per asset, after a comment giving its
        // sizes.
        tools::write_byte_array(out, "std::uint8_t", "DATA_" + std::to_string(slot),
                                asset.compressed);
    }
    out << "\nconstexpr host::EmbeddedAsset SLOTS[] = {\n";
    for (std::size_t slot = 0; slot < by_slot.size(); ++slot) {
        const Asset& asset = assets[by_slot[slot]];
        // Each entry holds the key, the compressed data with its length, and the original length.
        out << "    {" << tools::string_literal(asset.key) << ", {DATA_" << slot << ", "
            << asset.compressed.size() << "}, " << asset.bytes.size() << "},\n";
    }
    out << "};\n\nconstexpr std::uint32_t SEEDS[] = {";
    for (std::uint32_t seed : index.seeds)
        out << seed << ',';
    out << "};\n\n";
    // The emitted slot_of repeats build_index's two-step hash with n written as a literal. It
    // never rejects a key: any string maps to a slot from 0 to n-1, so only comparing
    // SLOTS[slot]'s key tells a miss.
    out << "std::uint32_t slot_of(std::string_view key) {\n"
        << "    const std::uint32_t bucket = host::asset_key_hash(key, 0) % " << assets.size()
        << "u;\n"
        << "    return host::asset_key_hash(key, SEEDS[bucket]) % " << assets.size() << "u;\n}\n\n";

    // Every script the page build made gets its hash source. Inline scripts and styles of the
    // documents would go into the per-page map; the page build writes none.
    out << "constexpr host::ScriptHash GLOBAL_HASHES[] = {\n";
    std::size_t scripts = 0;
    // Goes in slot order, so hashes follow the order of the data arrays.
    for (std::size_t i : by_slot) {
        if (!assets[i].key.ends_with(".js") && !assets[i].key.ends_with(".mjs"))
            continue;
        out << "    {host::ScriptHash::Kind::Script, "
            << tools::string_literal(csp_sha256(assets[i].bytes)) << "},  // " << assets[i].key
            << "\n";
        ++scripts;
    }
    // C++ allows no empty array, so one empty entry keeps GLOBAL_HASHES valid while the count
    // written into the table stays 0.
    if (scripts == 0)
        out << "    {host::ScriptHash::Kind::Script, \"\"},  // placeholder, not counted\n";
    out << "};\n\n}  // namespace\n\n";

    tools::open_namespace(out, fn);
    // The table gets the slots, the lookup function, the global hashes with their count, and an
    // empty per-page map.
    out << "host::AssetTable " << fn.name << "() {\n"
        << "    return host::AssetTable{SLOTS, &slot_of, {GLOBAL_HASHES, " << scripts
        << "}, {}};\n}\n";
    tools::close_namespace(out, fn);
    return out.str();
}

// Prints the message with the tool's prefix on stderr and gives exit status 1 for main to return.
int fail(const std::string& message) {
    std::cerr << "embed_assets: " << message << "\n";
    return 1;
}
int fail(const host::Error& error) {
    return fail(error.message);
}

}  // namespace

int main(int argc, char** argv) {
    auto args = tools::ToolArgs::parse({argv + 1, argv + argc},
                                       {"--dist", "--out", "--function", "--include"}, false);
    if (!args)
        return fail(args.error());
    const auto dist = args->value("--dist"), out = args->value("--out"),
               function = args->value("--function");
    if (!dist || !out || !function)
        return fail(
            "usage: embed_assets --dist DIR --out FILE.cpp --function ns::name [--include HEADER]");

    auto assets = collect(*dist);
    if (!assets)
        return fail(assets.error());
    // Requiring the document key also guarantees at least one asset, which build_index needs as
    // its modulus.
    if (std::ranges::none_of(*assets,
                             [](const Asset& a) { return a.key == host::ASSET_DOCUMENT_KEY; }))
        return fail(*dist + " has no index.html: build the page first");
    // Each asset is compressed before emit, which writes the compressed bytes and their sizes. The
    // first failure ends the tool.
    for (Asset& asset : *assets)
        if (auto ok = compress(asset); !ok)
            return fail(ok.error());
    auto index = build_index(*assets);
    if (!index)
        return fail(index.error());

    if (auto ok = tools::write_if_changed(
            *out,
            emit(*assets, *index, tools::split_qualified(*function), args->value("--include")));
        !ok)
        return fail(ok.error());
    return 0;
}
