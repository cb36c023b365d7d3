// Data formats: strict URLs, version-4 UUIDs, JSON strings and writing, semantic versions; the
// host's errors and HOST_TRY.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "host/context.hpp"
#include "host/data.hpp"
#include "host/error.hpp"

namespace {

using namespace host;

// parse_url splits an absolute URL into its parts, and str() rebuilds the same text when nothing
// needs to be normalized.
TEST(ParseUrlTest, AbsoluteUrlsParseAndOthersGiveTheParsersMessage) {
    auto url = parse_url("https://erp.example.com:8443/a/b?x=1#top");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->host(), "erp.example.com");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->path(), "/a/b");
    EXPECT_EQ(url->query(), "x=1");
    EXPECT_EQ(url->fragment(), "top");
    EXPECT_EQ(url->str(), "https://erp.example.com:8443/a/b?x=1#top");

    // When no path is written, the text form gains "/". When no port is written, port() is empty
    // rather than the scheme's default.
    auto plain = parse_url("https://example.com");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->str(), "https://example.com/");
    EXPECT_EQ(plain->port(), std::nullopt);

    // An explicitly written default port (443 for https) is dropped. The two spellings then give
    // the same text and the same empty port.
    auto explicit_default = parse_url("https://example.com:443/");
    ASSERT_TRUE(explicit_default);
    EXPECT_EQ(explicit_default->str(), "https://example.com/");
    EXPECT_EQ(explicit_default->port(), std::nullopt);

    // A scheme outside the well-known ones still yields a host.
    auto app = parse_url("kiv://localhost/index.html");
    ASSERT_TRUE(app);
    EXPECT_EQ(app->host(), "localhost");

    // The refused inputs are an empty string, spaces, a relative path, an unclosed IPv6 bracket
    // and a port above 65535. Each is InvalidInput with a non-empty message.
    for (const char* bad :
         {"", "not a url", "/relative/path", "http://[::1/", "https://a.example:99999/"}) {
        auto parsed = parse_url(bad);
        ASSERT_FALSE(parsed) << bad;
        EXPECT_FALSE(parsed.error().message.empty()) << bad;
        EXPECT_EQ(parsed.error().kind, ErrorKind::InvalidInput) << bad;
    }
    EXPECT_FALSE(parse_url(std::string_view("https://a.example/\0x", 20)));
}

// peek_url_scheme reads the scheme from the text alone, so it answers even for URLs that no parser
// accepts.
TEST(ParseUrlTest, TheSchemeIsReadWhereTheRestDoesNotParse) {
    struct Case {
        const char* text;
        const char* scheme;
    };
    // The scheme is lowercased ("KIV" gives "kiv") and may hold letters, digits, "+", "." and "-".
    // It must start with a letter, so "1http" has none, and text without a colon has none.
    const Case cases[] = {
        {"https://erp.example.com/", "https"},
        {"KIV://localhost/index.html", "kiv"},
        // None of these parses, leniently or not, yet each names its scheme.
        {"kiv://localhost%00x/index.html", "kiv"},
        {"kiv://localhost%FF/index.html", "kiv"},
        {"kiv://127%2e0.0.1/index.html", "kiv"},
        {"web+app.x-1:anything", "web+app.x-1"},
        {"", ""},
        {"/relative/path", ""},
        {"1http://a.example/", ""},
        {"no scheme here", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(peek_url_scheme(c.text), c.scheme);
    }
    // Even the lenient parser refuses an encoded NUL in the host, so only peek_url_scheme can name
    // this URL's scheme.
    EXPECT_FALSE(parse_url_lenient("kiv://localhost%00x/index.html"));
}

TEST(UuidTest, VersionAndVariantBitsAndTextForm) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const Uuid uuid = new_random_uuid();
        // The high nibble of byte 6 is the version, 4.
        EXPECT_EQ(uuid[6] >> 4, 4);
        // The top two bits of byte 8 are 10, the standard variant.
        EXPECT_EQ(uuid[8] >> 6, 2);
        const std::string text = format_uuid(uuid);
        // 36 characters: 32 hex digits and 4 dashes between the groups of 8, 4, 4, 4 and 12
        // digits.
        ASSERT_EQ(text.size(), 36u);
        for (std::size_t pos : {8u, 13u, 18u, 23u})
            EXPECT_EQ(text[pos], '-');
        // Position 14 is the first digit of the third group, that is, the version nibble.
        EXPECT_EQ(text[14], '4');
        EXPECT_EQ(text.find_first_not_of("0123456789abcdef-"), std::string::npos);
        seen.insert(text);
    }
    // All 100 draws differ.
    EXPECT_EQ(seen.size(), 100u);
    // Fixed bytes show that the text follows byte order with lowercase hex. Byte 6 is 0x46, so its
    // leading digit reads as the version 4.
    EXPECT_EQ(format_uuid(Uuid{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x46, 0x77, 0x88, 0x99, 0xaa,
                               0xbb, 0xcc, 0xdd, 0xee, 0xff}),
              "00112233-4455-4677-8899-aabbccddeeff");
}

TEST(JsonTest, OneStringValueOnlyAndWritingNeverThrows) {
    // Whitespace around the one string is allowed, and escapes are decoded.
    EXPECT_EQ(parse_json_string(" \"dark\"\n"), "dark");
    EXPECT_EQ(parse_json_string(R"("a\"b")"), "a\"b");
    // Only a single JSON string is accepted: bare words, trailing text, numbers, null and arrays
    // are refused.
    for (const char* bad : {"dark", "\"dark\" x", "42", "null", "[\"dark\"]", ""})
        EXPECT_FALSE(parse_json_string(bad)) << bad;

    // ordered_json keeps insertion order, so "b" is written before "a".
    nlohmann::ordered_json record;
    record["b"] = 1;
    record["a"] = std::string("x\xff");
    const std::string text = serialize_json(record);
    // The invalid byte 0xFF comes out as U+FFFD (EF BF BD) instead of making the write throw.
    EXPECT_EQ(text, "{\"b\":1,\"a\":\"x\xEF\xBF\xBD\"}");
}

TEST(SemverTest, StrictParseAndPrecedence) {
    auto v = parse_semver("1.2.3-rc.1+build.5");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 1u);
    EXPECT_EQ(v->pre, "rc.1");
    EXPECT_EQ(v->build, "build.5");
    // The refused forms are a missing patch, a leading zero, an empty or zero-led pre-release, a
    // "v" prefix, a fourth part, a non-number and a number too large to hold.
    for (const char* bad : {"1.2", "01.2.3", "1.2.3-", "1.2.3-01", "v1.2.3", "1.2.3.4", "1.2.x",
                            "99999999999999999999.0.0"})
        EXPECT_FALSE(parse_semver(bad)) << bad;

    // Each entry ranks below the next: a release sorts above its pre-releases, numeric identifiers
    // compare as numbers (beta.2 < beta.11), numbers rank below words (alpha.1 < alpha.beta), and
    // a longer list wins on an equal prefix (alpha < alpha.1).
    const char* ordered[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                             "1.0.1",        "1.10.0"};
    // Each neighbouring pair is compared in both orders, so the sign must flip with the arguments.
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        EXPECT_LT(compare_semver(*parse_semver(ordered[i]), *parse_semver(ordered[i + 1])), 0)
            << ordered[i];
        EXPECT_GT(compare_semver(*parse_semver(ordered[i + 1]), *parse_semver(ordered[i])), 0)
            << ordered[i];
    }
    // Build metadata takes no part in precedence.
    EXPECT_EQ(compare_semver(*parse_semver("1.0.0+a"), *parse_semver("1.0.0+b")), 0);
}

TEST(SemverTest, RefusalsNameTheFirstFaultAsInputThatDoesNotParse) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"1.2", "a version needs exactly major.minor.patch"},
        {"01.2.3", "leading zero in the major version number"},
        {"1.x.3", "invalid minor version number"},
        {"1.2.99999999999999999999", "the patch version number is too large"},
        {"1.2.3-", "empty identifier in the pre-release"},
        {"1.2.3-01", "leading zero in a numeric identifier of the pre-release"},
        // Build metadata is read first: its fault is the one named.
        {"01.2.3+a$b", "invalid character in the build metadata"},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_semver(c.text);
        ASSERT_FALSE(parsed) << c.text;
        // Kind and message are both compared, so the exact text is part of the contract.
        EXPECT_EQ(parsed.error(), (Error{ErrorKind::InvalidInput, c.error})) << c.text;
    }
}

// Each step of a chain that HOST_TRY passes on: the value moves out (a type that cannot be
// copied passes), and the first failure comes back as it was, with no later step run.
struct Chain {
    // Counts the calls to number and check, so a test can see which steps ran after a failure.
    int steps_run = 0;
    Result<std::unique_ptr<int>> number(Result<std::unique_ptr<int>> given) {
        ++steps_run;
        return given;
    }
    Status check(Status given) {
        ++steps_run;
        return given;
    }
    Result<int> run(Result<std::unique_ptr<int>> first, Status middle,
                    Result<std::unique_ptr<int>> last) {
        // On success HOST_TRY gives the value by move, which a unique_ptr needs. On failure it
        // returns that error from run at once.
        const std::unique_ptr<int> a = HOST_TRY(number(std::move(first)));
        // On a Status, HOST_TRY stands as a statement with no value.
        HOST_TRY(check(std::move(middle)));
        const std::unique_ptr<int> b = HOST_TRY(number(std::move(last)));
        // Reached only when all three steps succeeded, for example 1 + 2 = 3.
        return *a + *b;
    }
};

TEST(HostTryTest, PassesTheFirstFailureOnUnchangedAndStopsThere) {
    const Error io{ErrorKind::Io, "cannot read /x"};
    const Error refused{ErrorKind::NotAllowed, "command c not allowed by the access rules"};
    const auto one = [] { return Result<std::unique_ptr<int>>(std::make_unique<int>(1)); };
    const auto two = [] { return Result<std::unique_ptr<int>>(std::make_unique<int>(2)); };
    struct Case {
        const char* what;
        Result<std::unique_ptr<int>> first;
        Status middle;
        Result<std::unique_ptr<int>> last;
        Result<int> expected;
        int steps;
    };
    // When the first step fails, the failing middle is never reached: the result is io and only 1
    // step ran. When the status fails, 2 steps ran and the later io is never seen.
    Case cases[] = {
        {"all succeed", one(), {}, two(), 3, 3},
        {"the first fails", std::unexpected(io), std::unexpected(refused), two(),
         std::unexpected(io), 1},
        {"the status fails", one(), std::unexpected(refused), std::unexpected(io),
         std::unexpected(refused), 2},
        {"the last fails", one(), {}, std::unexpected(io), std::unexpected(io), 3},
    };
    // Non-const, because each case's results are moved into run.
    for (Case& c : cases) {
        Chain chain;
        EXPECT_EQ(chain.run(std::move(c.first), std::move(c.middle), std::move(c.last)), c.expected)
            << c.what;
        EXPECT_EQ(chain.steps_run, c.steps) << c.what;
    }
}

TEST(ErrorTextTest, MessageIsTheDisplayTextAndKindStandsInForAnEmptyOne) {
    EXPECT_EQ(describe_host_error(Error{ErrorKind::Failed, "window not found: main"}),
              "window not found: main");
    // An empty message is replaced by some non-empty text for its kind.
    EXPECT_FALSE(describe_host_error(Error{ErrorKind::PostFailed, ""}).empty());
}

}  // namespace
