// Label globs, URL patterns and scope checks of the access rules.
#include <gtest/gtest.h>

#include "host/access.hpp"

namespace {

// A parse failure is reported as a test failure, and an empty Url is returned so the surrounding
// loop keeps going.
host::Url url(std::string_view text) {
    auto parsed = host::parse_url(text);
    EXPECT_TRUE(parsed) << text << ": " << (parsed ? "" : parsed.error().message);
    return parsed ? *parsed : host::Url{};
}

// These cases pin the glob rules. Only '*' is special, matching any run including an empty one.
// '?' is literal, matching is case-sensitive, and an empty pattern matches only empty text.
TEST(GlobMatch, StarIsAnyRunAndEverythingElseIsItself) {
    struct Case {
        std::string_view pattern, text;
        bool expected;
    };
    const Case cases[] = {
        {"main", "main", true},   {"main", "main2", false},
        {"main", "mai", false},   {"main", "MAIN", false},
        {"tab-*", "tab-", true},  {"tab-*", "tab-0b1c", true},
        {"tab-*", "tab", false},  {"tab-*", "xtab-1", false},
        {"*", "", true},          {"*", "anything", true},
        {"", "", true},           {"", "x", false},
        {"a*b*c", "aXbYc", true}, {"a*b*c", "abc", true},
        {"a*b*c", "aXbY", false}, {"*-*", "tab-", true},
        {"**", "x", true},        {"a?", "ab", false},
    };
    // Each case is reported by pattern and text, so a failing row can be identified.
    for (const Case& c : cases)
        EXPECT_EQ(host::glob_match(c.pattern, c.text), c.expected) << c.pattern << " vs " << c.text;
}

TEST(GlobMatch, ManyStarsStayFast) {
    // Backtracking that is not bounded would take ages here.
    const std::string text(20000, 'a');
    // The text holds no 'b', so the answer must be false however the stars split the run of 'a's.
    EXPECT_FALSE(host::glob_match("*a*a*a*a*a*a*a*a*b", text));
}

// The rejected forms, in order, are: no scheme, empty scheme, empty host, non-numeric port, port
// above 65535, empty port, userinfo, a scheme starting with a digit, a bracketed IPv6 host, and a
// space in the host. Each error message must quote the pattern.
TEST(UrlPattern, RejectsPatternsThatAreNotUrlPatterns) {
    for (std::string_view bad :
         {"localhost", "://host/", "http://", "http://a:port/", "http://a:70000/", "http://a:/",
          "http://user@host/", "1http://a/", "http://[::1]/", "http:// a/"}) {
        const auto compiled = host::UrlPattern::compile(bad);
        ASSERT_FALSE(compiled) << bad;
        EXPECT_NE(compiled.error().message.find(std::string(bad)), std::string::npos)
            << compiled.error().message;
    }
}

TEST(UrlPattern, MatchesParsedAddresses) {
    struct Case {
        std::string_view pattern, address;
        bool expected;
    };
    const Case cases[] = {
        // Any port, any path; the host is exact.
        {"http://localhost:*/*", "http://localhost:5173/app", true},
        {"http://localhost:*/*", "http://localhost/", true},
        {"http://localhost:*/*", "https://localhost:5173/", false},
        {"http://localhost:*/*", "http://localhost.evil.example:80/", false},
        {"http://localhost:*/*", "http://LOCALHOST:8080/", true},
        // No port in the pattern: the scheme's default port only.
        {"https://kiv.example/*", "https://kiv.example/", true},
        {"https://kiv.example/*", "https://kiv.example:443/x", true},
        {"https://kiv.example/*", "https://kiv.example:8443/x", false},
        {"http://a.example:8080/", "http://a.example:8080/deep/path", true},
        {"http://a.example:8080/", "http://a.example/", false},
        // A star in the host is any run, so the bare domain does not match "*.".
        {"https://*.cloudhost.example/*", "https://app.cloudhost.example/x", true},
        {"https://*.cloudhost.example/*", "https://a.b.up.cloudhost.example/", true},
        {"https://*.cloudhost.example/*", "https://cloudhost.example/", false},
        {"https://*.cloudhost.example/*", "https://evilcloudhost.example/", false},
        {"https://*.cloudhost.example/*", "https://cloudhost.example.evil.example/", false},
        // The host is the parsed one: userinfo and look-alike text do not fool it.
        {"https://www.kiv.example/*", "https://www.kiv.example@evil.example/", false},
        {"https://*.kiv.example/*", "https://evil.example/?.kiv.example", false},
        {"https://*.kiv.example/*", "https://evil.example#.kiv.example", false},
        {"https://*.kiv.example/*", "https://evil.example%2f.kiv.example/", false},
        // Query and fragment never take part; an empty pattern path is any path.
        {"https://www.kiv.example/*", "https://www.kiv.example/app/dashboard?tab=1#top", true},
        {"https://www.kiv.example", "https://www.kiv.example/app", true},
        {"https://www.kiv.example/?q", "https://www.kiv.example/app", true},
        // Another path is a glob on the path.
        {"https://www.kiv.example/app/*", "https://www.kiv.example/app/dashboard", true},
        {"https://www.kiv.example/app/*", "https://www.kiv.example/admin", false},
        // Other schemes never match an http pattern.
        {"http://127.0.0.1:*/*", "http://127.0.0.1:9/", true},
        {"http://127.0.0.1:*/*", "https://127.0.0.1:9/", false},
        {"http://127.0.0.1:*/*", "kiv://localhost/index.html", false},
    };
    // Each address goes through parse_url first, so matching sees parsed parts. This is why
    // upper-case LOCALHOST matches, and why userinfo or text in the query cannot pose as the host.
    for (const Case& c : cases) {
        const auto pattern = host::UrlPattern::compile(c.pattern);
        ASSERT_TRUE(pattern) << pattern.error().message;
        EXPECT_EQ(pattern->matches(url(c.address)), c.expected) << c.pattern << " vs " << c.address;
    }
}

// Allow entries are objects with a "url" glob. The plain string among them does not stop the other
// entries from applying.
TEST(ScopePermitsUrl, AllowEntryNeededAndDenyEntryWins) {
    host::Scope scope;
    scope.allow = {{{"url", "mailto:*"}}, {{"url", "https://*"}}, nlohmann::json("not an entry")};
    scope.deny = {{{"url", "https://blocked.example/*"}}};
    struct Case {
        std::string_view address;
        bool expected;
    };
    const Case cases[] = {
        {"mailto:someone@kiv.example", true}, {"https://kiv.example/", true},
        {"https://blocked.example/x", false}, {"http://kiv.example/", false},
        {"file:///etc/passwd", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::scope_permits_url(scope, url(c.address)), c.expected) << c.address;
    // A scope with no allow entries refuses every address.
    EXPECT_FALSE(host::scope_permits_url(host::Scope{}, url("https://kiv.example/")));
}

}  // namespace
