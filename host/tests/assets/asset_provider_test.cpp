// The asset provider and the serving rules over a table built here, damaged entries included.
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <map>

#include "host/assets.hpp"

namespace {

// Copies the characters with no terminating zero.
std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// Compresses at quality 11 with a window of 22. The buffer gets the library's bound plus a margin,
// then shrinks to the size the encoder reports.
std::vector<std::uint8_t> brotli(std::string_view text) {
    std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
    std::vector<std::uint8_t> out(size);
    EXPECT_TRUE(BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                      out.data()));
    out.resize(size);
    return out;
}

const std::string DOCUMENT =
    "<!doctype html><title>KIV - ERP</title><script src=/assets/app.js></script>";
// The 5000-character run decodes to far more bytes than its stream holds. DecodeBrotliStream uses
// this to test size hints both smaller and larger than the output.
const std::string SCRIPT = "console.log('" + std::string(5000, 'x') + "');";

// Streams that must never yield bytes: cut short, with stray bytes after the end, and garbage.
std::vector<std::uint8_t> truncated() {
    // Keeping only the first half of the stream must make decoding fail, not return a partial
    // body.
    auto s = brotli(SCRIPT);
    s.resize(s.size() / 2);
    return s;
}
// A complete stream with one extra byte after its end must be rejected as a whole.
std::vector<std::uint8_t> trailing() {
    auto s = brotli("body{}");
    s.push_back(0x42);
    return s;
}

// keys and data are parallel, so slot i holds keys[i] and the compressed bytes data[i].
struct Table {
    std::vector<std::string> keys{"/index.html",      "/assets/app.js",    "/assets/style.css",
                                  "/logo.svg",        "/assets/broken.js", "/assets/cut.css",
                                  "/assets/extra.css"};
    std::vector<std::vector<std::uint8_t>> data{brotli(DOCUMENT),
                                                brotli(SCRIPT),
                                                brotli("body{}"),
                                                brotli("<svg/>"),
                                                bytes("\x1b\xff\xff\xff garbage"),
                                                truncated(),
                                                trailing()};
    std::vector<host::EmbeddedAsset> slots;
    // The index is static because slot_of is handed to the provider as a plain function pointer
    // with no object. Every Table writes the same entries into it.
    static inline std::map<std::string, std::uint32_t, std::less<>> index;

    Table() {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            slots.push_back({keys[i], data[i], 0});
            index[keys[i]] = static_cast<std::uint32_t>(i);
        }
    }
    // Every unknown key lands on slot 0 or out of range, so only the whole-key comparison
    // keeps a near miss from reading the document.
    static std::uint32_t slot_of(std::string_view key) {
        const auto it = index.find(key);
        if (it != index.end())
            return it->second;
        // Unknown keys of even length go to slot 0 (the document) and odd lengths go to 99, beyond
        // the seven slots. For example, "/index.htm" has 10 characters and maps to slot 0;
        // "/INDEX.HTML" has 11 and maps to 99. An empty key also maps to slot 0.
        return key.size() % 2 == 0 ? 0u : 99u;
    }
    host::AssetTable table() const { return {slots, &Table::slot_of, {}, {}}; }
};

// Damaged streams must read as absent. A key that only lands on the document's slot must also
// miss, so get must compare the whole key.
TEST(AssetProvider, GetDecodesWholeEntriesAndTreatsDamageAsMissing) {
    const Table t;
    const auto provider = host::make_asset_provider(t.table());
    struct Case {
        std::string_view key;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"/index.html", DOCUMENT},
        {"/assets/app.js", SCRIPT},
        {"/assets/style.css", "body{}"},
        {"/assets/broken.js", std::nullopt},
        {"/assets/cut.css", std::nullopt},
        {"/assets/extra.css", std::nullopt},
        {"/index.htm", std::nullopt},    // lands on the document's slot
        {"/index.html/", std::nullopt},  // lands on the document's slot
        {"/INDEX.HTML", std::nullopt},
        {"index.html", std::nullopt},
        {"", std::nullopt},
    };
    // Presence is asserted first, so a wrong hit stops the case before its content is compared.
    for (const Case& c : cases) {
        const auto got = provider->get(c.key);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.key;
        if (got) {
            EXPECT_EQ(std::string(got->begin(), got->end()), *c.expected) << c.key;
        }
    }
}

// Both an empty table and a table without a slot_of function must answer every lookup with
// nothing.
TEST(AssetProvider, EmptyTableAndMissingIndexFindNothing) {
    EXPECT_FALSE(host::make_asset_provider({})->get("/index.html"));
    const Table t;
    host::AssetTable no_index = t.table();
    no_index.slot_of = nullptr;
    EXPECT_FALSE(host::make_asset_provider(no_index)->get("/index.html"));
}

// iterate must list the entries in slot order. Each compressed view must point at the table's own
// bytes, as the data() comparison checks.
TEST(AssetProvider, IteratesInSlotOrderAndJoinsScriptHashes) {
    const Table t;
    static constexpr host::ScriptHash GLOBAL[] = {
        {host::ScriptHash::Kind::Script, "'sha256-global'"}};
    static constexpr host::ScriptHash PAGE[] = {{host::ScriptHash::Kind::Style, "'sha256-inline'"}};
    static constexpr host::PageHashes PAGES[] = {{"/index.html", PAGE}};
    host::AssetTable table = t.table();
    table.global_hashes = GLOBAL;
    table.page_hashes = PAGES;
    const auto provider = host::make_asset_provider(table);

    const auto entries = provider->iterate();
    ASSERT_EQ(entries.size(), t.keys.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].key, t.keys[i]);
        EXPECT_EQ(entries[i].compressed.data(), t.data[i].data());
    }
    // The global hashes come first, then the page's own. A page with no entry of its own gets only
    // the single global one.
    const auto for_document = provider->script_hashes("/index.html");
    ASSERT_EQ(for_document.size(), 2u);
    EXPECT_EQ(for_document[0].value, "'sha256-global'");
    EXPECT_EQ(for_document[1].kind, host::ScriptHash::Kind::Style);
    EXPECT_EQ(provider->script_hashes("/other.html").size(), 1u);
}

// The query and fragment are dropped before lookup. The root, an empty path, unknown paths and
// damaged entries all get the document as text/html. Readable assets keep their own type.
TEST(ServeAsset, DocumentForRootAndForEveryPathWithoutAReadableEntry) {
    const Table t;
    const auto provider = host::make_asset_provider(t.table());
    struct Case {
        std::string_view path;
        std::string body;
        std::string_view type;
    };
    const Case cases[] = {
        {"/", DOCUMENT, "text/html"},
        {"", DOCUMENT, "text/html"},
        {"/index.html", DOCUMENT, "text/html"},
        {"/index.html?v=2#x", DOCUMENT, "text/html"},
        {"/assets/app.js", SCRIPT, "text/javascript"},
        {"/assets/app.js?v=1", SCRIPT, "text/javascript"},
        {"/assets/style.css", "body{}", "text/css"},
        {"/logo.svg", "<svg/>", "image/svg+xml"},
        {"/assets/index-NeverMade.js", DOCUMENT, "text/html"},
        {"/assets/broken.js", DOCUMENT, "text/html"},
        {"/app/dashboard", DOCUMENT, "text/html"},
    };
    for (const Case& c : cases) {
        const auto response = host::serve_asset(*provider, c.path);
        ASSERT_TRUE(response) << c.path;
        EXPECT_EQ(std::string(response->body.begin(), response->body.end()), c.body) << c.path;
        EXPECT_EQ(response->content_type, c.type) << c.path;
    }
}

// The slot function sends every key to the one damaged entry. Neither the asset nor the document
// fallback can be decoded, so nothing is served.
TEST(ServeAsset, NothingWhenEvenTheDocumentCannotBeRead) {
    const std::vector<std::uint8_t> damaged = bytes("not brotli at all");
    const host::EmbeddedAsset only[] = {{"/index.html", damaged, 0}};
    const auto provider =
        host::make_asset_provider({only, [](std::string_view) { return 0u; }, {}, {}});
    EXPECT_FALSE(host::serve_asset(*provider, "/"));
    EXPECT_FALSE(host::serve_asset(*provider, "/assets/app.js"));
}

// The type is chosen by the extension. An unknown extension and a name with no extension both get
// application/octet-stream.
TEST(AssetContentType, ByExtension) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/index.html", "text/html"},
        {"/a/b.css", "text/css"},
        {"/a/b.js", "text/javascript"},
        {"/a/b.mjs", "text/javascript"},
        {"/v.svg", "image/svg+xml"},
        {"/i.png", "image/png"},
        {"/f.woff2", "font/woff2"},
        {"/x.bin", "application/octet-stream"},
        {"/no-extension", "application/octet-stream"},
    };
    for (const auto& [key, type] : cases)
        EXPECT_EQ(host::asset_content_type(key), type) << key;
}

TEST(DecodeBrotliStream, ExactBytesWhateverTheSizeHint) {
    const auto stream = brotli(SCRIPT);
    // The hint must not change the output. Hints of 0, 1, the exact size and three times the size
    // all give the same bytes.
    for (std::size_t hint : {std::size_t{0}, std::size_t{1}, SCRIPT.size(), SCRIPT.size() * 3}) {
        const auto got = host::decode_brotli_stream(stream, hint);
        ASSERT_TRUE(got) << hint;
        EXPECT_EQ(std::string(got->begin(), got->end()), SCRIPT) << hint;
    }
    // No input at all fails. A valid stream of empty content, as below, decodes to an empty
    // buffer.
    EXPECT_FALSE(host::decode_brotli_stream({}));
    EXPECT_FALSE(host::decode_brotli_stream(truncated()));
    EXPECT_FALSE(host::decode_brotli_stream(trailing()));
    const auto empty = brotli("");
    const auto decoded_empty = host::decode_brotli_stream(empty);
    ASSERT_TRUE(decoded_empty);
    EXPECT_TRUE(decoded_empty->empty());
}

}  // namespace
