// The chrome page as the build embedded it: every file of the page build, exactly; one Brotli
// stream with a 22-bit window each; the index; the script's hash source; what gets served.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app_context.hpp"

namespace {

namespace fs = std::filesystem;

// Maps each regular file under KIV_TEST_DIST_DIR to its full contents. The key is its path
// relative to that folder, with a leading slash, so it can be compared directly with an embedded
// asset key.
std::map<std::string, std::string> dist_files() {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(KIV_TEST_DIST_DIR)) {
        // Folders and other entries that are not regular files are skipped, so only files the page
        // build wrote end up in the map.
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        // generic_string uses "/" as the separator on every platform, so a built file at
        // assets/index.js becomes the key "/assets/index.js".
        files["/" + entry.path().lexically_relative(KIV_TEST_DIST_DIR).generic_string()] =
            text.str();
    }
    return files;
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// The window size a Brotli stream declares in its first bits (RFC 7932, section 9.1).
int window_bits(std::span<const std::uint8_t> stream) {
    // Only the first byte is read, so the stream must hold at least one byte.
    const unsigned bits = stream[0];
    // A clear bit 0 declares the 16-bit window and ends the decoding.
    if ((bits & 1) == 0)
        return 16;
    // Bits 1 to 3 hold n; for example, a first byte whose low four bits are 1011 gives n = 5 and
    // so 17 + 5 = 22, the window the test below requires.
    const unsigned n = (bits >> 1) & 7;
    if (n != 0)
        return 17 + static_cast<int>(n);
    const unsigned m = (bits >> 4) & 7;
    return m == 0 ? 17 : 8 + static_cast<int>(m);
}

// Builds a Content-Security-Policy hash source: the SHA-256 digest of the bytes in Base64, wrapped
// as 'sha256-…'. The 32 digest bytes encode to 44 characters, so the whole string is 8 + 44 + 1 =
// 53 characters long.
std::string csp_sha256(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    // 64 bytes leave room for the 44 Base64 characters and the terminating NUL that
    // EVP_EncodeBlock writes; n excludes that NUL.
    unsigned char base64[64];
    const int n = EVP_EncodeBlock(base64, digest, static_cast<int>(length));
    return "'sha256-" + std::string(reinterpret_cast<char*>(base64), static_cast<std::size_t>(n)) +
           "'";
}

TEST(EmbeddedAssets, EveryPageFileExactlyInOneStreamWithA22BitWindow) {
    const host::AssetTable table = kiv::embedded_asset_table();
    const auto provider = host::make_asset_provider(table);
    const auto files = dist_files();
    // Equal counts, together with every key being found in the folder, tie the table to the build
    // output file for file.
    ASSERT_EQ(table.slots.size(), files.size());
    for (std::size_t slot = 0; slot < table.slots.size(); ++slot) {
        const host::EmbeddedAsset& asset = table.slots[slot];
        ASSERT_TRUE(files.contains(std::string(asset.key))) << asset.key;
        // slot_of must return the index the asset is stored at, so a lookup by key and iteration
        // over the slots agree.
        EXPECT_EQ(table.slot_of(asset.key), slot) << asset.key;
        EXPECT_EQ(window_bits(asset.compressed), 22) << asset.key;
        const auto decoded = provider->get(asset.key);
        ASSERT_TRUE(decoded) << asset.key;
        EXPECT_EQ(as_text(*decoded), files.at(std::string(asset.key))) << asset.key;
        EXPECT_EQ(asset.decoded_size, decoded->size()) << asset.key;
        // Every stream must be strictly smaller than the bytes it decodes to.
        EXPECT_LT(asset.compressed.size(), decoded->size()) << asset.key;
    }
}

TEST(EmbeddedAssets, LookupsCompareWholeKeys) {
    const host::AssetTable table = kiv::embedded_asset_table();
    const auto provider = host::make_asset_provider(table);
    for (const host::EmbeddedAsset& asset : table.slots) {
        const std::string key(asset.key);
        // Each near miss drops, adds or replaces one character of a real key; the last two drop or
        // replace the leading "/". A provider that matched by prefix or by length would answer one
        // of them.
        for (const std::string& near : {key.substr(0, key.size() - 1), key + "x", key + "/",
                                        "x" + key.substr(1), key.substr(1)})
            EXPECT_FALSE(provider->get(near)) << near;
    }
}

TEST(EmbeddedAssets, OneGlobalScriptHashOfTheDecodedScriptAndNoPerPageHashes) {
    const host::AssetTable table = kiv::embedded_asset_table();
    const auto provider = host::make_asset_provider(table);
    ASSERT_EQ(table.global_hashes.size(), 1u);
    EXPECT_TRUE(table.page_hashes.empty());
    std::string script_key;
    for (const auto& asset : table.slots)
        if (asset.key.ends_with(".js"))
            script_key = asset.key;
    ASSERT_FALSE(script_key.empty());
    const auto script = provider->get(script_key);
    ASSERT_TRUE(script);
    const host::ScriptHash& hash = table.global_hashes[0];
    EXPECT_EQ(hash.kind, host::ScriptHash::Kind::Script);
    // 53 is the length csp_sha256 gives for any SHA-256 hash source: "'sha256-", 44 Base64
    // characters and the closing quote.
    EXPECT_EQ(hash.value.size(), 53u);
    EXPECT_EQ(hash.value, csp_sha256(as_text(*script)));
    // page_hashes is empty, so the document's hashes are just the one global script hash.
    const auto for_document = provider->script_hashes("/index.html");
    ASSERT_EQ(for_document.size(), 1u);
    EXPECT_EQ(for_document[0].value, hash.value);
}

TEST(EmbeddedAssets, ServingGivesTheDocumentForRootAndUnknownPaths) {
    const auto provider = host::make_asset_provider(kiv::embedded_asset_table());
    const auto files = dist_files();
    const std::string document = files.at("/index.html");
    // None of these paths is a key except "/index.html", and the script name is made up. Every one
    // of them must be answered with the document as text/html.
    for (std::string_view path :
         {"/", "/index.html", "/assets/index-NeverMade.js", "/app/dashboard", "/favicon.ico"}) {
        const auto response = host::serve_asset(*provider, path);
        ASSERT_TRUE(response) << path;
        EXPECT_EQ(as_text(response->body), document) << path;
        EXPECT_EQ(response->content_type, "text/html") << path;
    }
    // Each real key is served as its own bytes, with the type that asset_content_type gives for
    // that key.
    for (const auto& [key, bytes] : files) {
        const auto response = host::serve_asset(*provider, key);
        ASSERT_TRUE(response) << key;
        EXPECT_EQ(as_text(response->body), bytes) << key;
        EXPECT_EQ(response->content_type, host::asset_content_type(key)) << key;
        EXPECT_NE(response->content_type, "application/octet-stream") << key;
    }
}

}  // namespace
