// The access policy over resolved rules: which grant covers which caller, refusals, scopes.
#include <gtest/gtest.h>

#include "host/access.hpp"

namespace {

// Label lists for the grants below. The cases in GrantsCoverByOriginAndLabel show that the third
// member of a GrantSpec matches the window label and the fourth matches the web view label.
constexpr std::string_view MAIN[] = {"main"};
constexpr std::string_view TABS[] = {"tab-*"};

// A small rule set in the shape the build emits: a local grant for the window "main", a local
// and a remote grant for the tab web views, a denied command, and an opener scope.
constexpr host::GrantSpec LOCAL_MAIN[] = {{true, "", MAIN, {}, host::NO_COMMAND_SCOPE}};
// The first grant covers local pages in any "tab-*" web view. The second covers remote pages in
// those web views, but only when the page address matches the pattern.
constexpr host::GrantSpec TABS_LOCAL_AND_REMOTE[] = {
    {true, "", {}, TABS, host::NO_COMMAND_SCOPE},
    {false, "https://www.kiv.example/*", {}, TABS, host::NO_COMMAND_SCOPE},
};
// The union of the two sets above, so a caller qualifies through window "main" or through a
// "tab-*" web view.
constexpr host::GrantSpec BOTH[] = {
    {true, "", MAIN, {}, host::NO_COMMAND_SCOPE},
    {true, "", {}, TABS, host::NO_COMMAND_SCOPE},
    {false, "https://www.kiv.example/*", {}, TABS, host::NO_COMMAND_SCOPE},
};
// Allowed grants keyed by command. A key missing from this list is refused, as the "unknown key"
// case checks with plugin:window|close's sibling set_title.
constexpr host::CommandGrantsSpec ALLOWED[] = {
    {"get_app_config", LOCAL_MAIN},
    {"plugin:event|listen", BOTH},
    {"plugin:window|close", LOCAL_MAIN},
    {"set_app_theme", TABS_LOCAL_AND_REMOTE},
};
// This entry names plugin:window|close for the tab grants. The "deny outweighs the grant" case
// expects a main/main caller to be refused this command, even though LOCAL_MAIN would cover it.
constexpr host::CommandGrantsSpec DENIED[] = {{"plugin:window|close", TABS_LOCAL_AND_REMOTE}};
// The scope entry is JSON text. GlobalScopesArePerFacility checks that it comes back parsed into
// an object.
constexpr std::string_view OPENER_ALLOW[] = {R"({"url":"https://*"})"};
constexpr host::ScopeSpec GLOBAL[] = {{"opener", OPENER_ALLOW, {}}};

// The has_app_manifest flag is the switch that WithoutAManifestOfItsOwn... exercises. Every other
// test builds with the default of true.
host::AccessRulesSpec rules(bool has_app_manifest = true) {
    host::AccessRulesSpec spec;
    spec.allowed = ALLOWED;
    spec.denied = DENIED;
    spec.global_scopes = GLOBAL;
    spec.has_app_manifest = has_app_manifest;
    return spec;
}

// A failed build is recorded as a test failure with the builder's message, and null is returned.
// Callers then dereference the result unchecked.
std::shared_ptr<const host::AccessPolicy> policy(const host::AccessRulesSpec& spec) {
    auto made = host::make_access_policy(spec);
    EXPECT_TRUE(made) << (made ? "" : made.error().message);
    return made ? *made : nullptr;
}

TEST(AccessPolicy, GrantsCoverByOriginAndLabel) {
    const auto p = policy(rules());
    const host::Url home = *host::parse_url("https://www.kiv.example/app/dashboard?x=1#y");
    const host::Url elsewhere = *host::parse_url("https://evil.example/");
    // A null page means the caller has no address, as for a local page.
    struct Case {
        std::string_view what, key, webview, window;
        bool local;
        const host::Url* page;
        bool allowed;
    };
    const Case cases[] = {
        {"chrome page, own command", "get_app_config", "main", "main", true, nullptr, true},
        {"app page in a tab, by its window", "get_app_config", "tab-1", "main", true, nullptr,
         true},
        {"remote page never matches a local grant", "get_app_config", "main", "main", false, &home,
         false},
        {"chrome page is not a tab web view", "set_app_theme", "main", "main", true, nullptr,
         false},
        {"tab, local", "set_app_theme", "tab-1", "other", true, nullptr, true},
        {"tab, remote inside the pattern", "set_app_theme", "tab-1", "main", false, &home, true},
        {"tab, remote outside the pattern", "set_app_theme", "tab-1", "main", false, &elsewhere,
         false},
        {"remote without an address", "set_app_theme", "tab-1", "main", false, nullptr, false},
        {"web view label alone is enough", "plugin:event|listen", "tab-", "nowhere", true, nullptr,
         true},
        {"window label alone is enough", "plugin:event|listen", "other", "main", true, nullptr,
         true},
        {"neither label", "plugin:event|listen", "other", "other", true, nullptr, false},
        {"deny outweighs the grant", "plugin:window|close", "main", "main", true, nullptr, false},
        {"unknown key", "plugin:window|set_title", "main", "main", true, nullptr, false},
        {"channel data passes without a grant", host::CHANNEL_DATA_COMMAND, "x", "y", false,
         nullptr, true},
    };
    // CallerInfo takes its members in this order: web view label, window label, local flag, page
    // address.
    for (const Case& c : cases) {
        const host::CallerInfo caller{c.webview, c.window, c.local, c.page};
        const auto status = p->check(caller, c.key);
        EXPECT_EQ(status.has_value(), c.allowed) << c.what;
        // Each refusal must be a NotAllowed error whose message names the refused command key.
        if (!status) {
            EXPECT_EQ(status.error().kind, host::ErrorKind::NotAllowed) << c.what;
            EXPECT_NE(status.error().message.find(std::string(c.key)), std::string::npos)
                << status.error().message;
        }
    }
}

// Without a manifest, a local call to a key the rules never mention passes. Remote calls and
// explicitly denied keys are still refused.
TEST(AccessPolicy, WithoutAManifestOfItsOwnTheApplicationsLocalCallsAreNotChecked) {
    const auto p = policy(rules(false));
    const host::Url home = *host::parse_url("https://www.kiv.example/");
    // "x" and "y" match no grant, so only the missing manifest lets quit_app through.
    EXPECT_TRUE(p->check({"x", "y", true, nullptr}, "quit_app"));
    EXPECT_FALSE(p->check({"tab-1", "main", false, &home}, "quit_app"));
    EXPECT_FALSE(p->check({"x", "y", true, nullptr}, "plugin:window|close"));
    // The same local call is refused once the manifest flag is set.
    EXPECT_FALSE(policy(rules(true))->check({"x", "y", true, nullptr}, "quit_app"));
}

// Scopes are looked up by facility name. A facility with no entry yields null, not an empty scope.
TEST(AccessPolicy, GlobalScopesArePerFacility) {
    const auto p = policy(rules());
    const host::Scope* opener = p->global_scope("opener");
    ASSERT_NE(opener, nullptr);
    ASSERT_EQ(opener->allow.size(), 1u);
    EXPECT_EQ(opener->allow[0], nlohmann::json({{"url", "https://*"}}));
    EXPECT_TRUE(opener->deny.empty());
    EXPECT_EQ(p->global_scope("process"), nullptr);
}

// Each of the specs a to d carries a single broken rule: a bad URL pattern, an empty label, or
// malformed JSON in a global or a command scope. Building must fail, and the message must quote
// the offending text.
TEST(AccessPolicy, RulesThatDoNotCompileFailTheBuildOfThePolicy) {
    static constexpr std::string_view EMPTY_LABEL[] = {""};
    static constexpr host::GrantSpec BAD_URL[] = {
        {false, "not a pattern", {}, TABS, host::NO_COMMAND_SCOPE}};
    static constexpr host::GrantSpec BAD_LABEL[] = {
        {true, "", EMPTY_LABEL, {}, host::NO_COMMAND_SCOPE}};
    static constexpr host::CommandGrantsSpec WITH_BAD_URL[] = {{"x", BAD_URL}};
    static constexpr host::CommandGrantsSpec WITH_BAD_LABEL[] = {{"x", BAD_LABEL}};
    static constexpr std::string_view BAD_JSON[] = {"{url"};
    static constexpr host::ScopeSpec WITH_BAD_SCOPE[] = {{"opener", BAD_JSON, {}}};

    host::AccessRulesSpec a;
    a.allowed = WITH_BAD_URL;
    host::AccessRulesSpec b;
    b.denied = WITH_BAD_LABEL;
    host::AccessRulesSpec c;
    c.global_scopes = WITH_BAD_SCOPE;
    host::AccessRulesSpec d;
    d.command_scopes = WITH_BAD_SCOPE;
    // std::pair{a, "..."} fixes the element type for the whole braced list. Every element is
    // therefore a pair of a spec and a C string.
    for (const auto& [spec, needle] :
         {std::pair{a, "not a pattern"}, {b, "label"}, {c, "{url"}, {d, "{url"}}) {
        const auto made = host::make_access_policy(spec);
        ASSERT_FALSE(made) << needle;
        EXPECT_NE(made.error().message.find(needle), std::string::npos) << made.error().message;
    }
}

// A default-built spec has no grants at all. Even the main/main local caller is refused both keys.
TEST(AccessPolicy, EmptyRulesRefuseEverything) {
    const auto p = policy(host::AccessRulesSpec{});
    EXPECT_FALSE(p->check({"main", "main", true, nullptr}, "get_app_config"));
    EXPECT_FALSE(p->check({"main", "main", true, nullptr}, "plugin:event|listen"));
}

}  // namespace
