// The shell's resolved access rules: what the build made of the manifests and capabilities,
// and the decisions they give for the callers the shell has.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app_context.hpp"
#include "app_data.hpp"
#include "host/access.hpp"
#include "kiv/build_settings.hpp"

namespace {

const std::vector<std::string> SHELL_COMMANDS = {"get_app_config",
                                                 "list_tabs",
                                                 "get_active_tab",
                                                 "prepare_chrome_interaction",
                                                 "create_tab",
                                                 "close_tab",
                                                 "activate_tab",
                                                 "move_tab",
                                                 "go_back",
                                                 "go_forward",
                                                 "reload_tab",
                                                 "go_home",
                                                 "show_main_window",
                                                 "hide_main_window",
                                                 "quit_app",
                                                 "window_minimize",
                                                 "window_toggle_maximize",
                                                 "window_close"};

// The host's default command set, facility by facility.
const std::vector<std::pair<std::string, std::vector<std::string>>> DEFAULT_SET = {
    {"app",
     {"version", "name", "host_version", "identifier", "bundle_type", "register_listener",
      "remove_listener", "supports_multiple_windows"}},
    {"event", {"listen", "unlisten", "emit", "emit_to"}},
    {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
    {"menu",
     {"new",
      "append",
      "prepend",
      "insert",
      "remove",
      "remove_at",
      "items",
      "get",
      "popup",
      "create_default",
      "set_as_app_menu",
      "set_as_window_menu",
      "text",
      "set_text",
      "is_enabled",
      "set_enabled",
      "set_accelerator",
      "set_as_windows_menu_for_nsapp",
      "set_as_help_menu_for_nsapp",
      "is_checked",
      "set_checked",
      "set_icon"}},
    {"path",
     {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
      "is_absolute"}},
    {"resources", {"close"}},
    {"tray",
     {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
      "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
      "set_show_menu_on_left_click"}},
    {"webview",
     {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
    {"window", {"get_all_windows",    "scale_factor",
                "inner_position",     "outer_position",
                "inner_size",         "outer_size",
                "is_fullscreen",      "is_minimized",
                "is_maximized",       "is_focused",
                "is_decorated",       "is_resizable",
                "is_maximizable",     "is_minimizable",
                "is_closable",        "is_visible",
                "is_enabled",         "title",
                "current_monitor",    "primary_monitor",
                "monitor_from_point", "available_monitors",
                "cursor_position",    "theme",
                "is_always_on_top",   "activity_name",
                "scene_identifier",   "internal_toggle_maximize"}},
};

const std::vector<std::string> SHELL_CONTROL_EXTRAS = {"plugin:window|start_dragging",
                                                       "plugin:window|minimize",
                                                       "plugin:window|maximize",
                                                       "plugin:window|unmaximize",
                                                       "plugin:window|toggle_maximize",
                                                       "plugin:window|close",
                                                       "plugin:window|hide",
                                                       "plugin:window|show",
                                                       "plugin:window|set_focus",
                                                       "plugin:window|unminimize",
                                                       "plugin:opener|open_url",
                                                       "plugin:opener|reveal_item_in_dir",
                                                       "plugin:process|exit",
                                                       "plugin:process|restart",
                                                       "plugin:updater|check",
                                                       "plugin:updater|download",
                                                       "plugin:updater|install",
                                                       "plugin:updater|download_and_install"};

std::vector<std::string> default_set_keys() {
    std::vector<std::string> keys;
    for (const auto& [facility, commands] : DEFAULT_SET)
        for (const auto& command : commands)
            keys.push_back("plugin:" + facility + "|" + command);
    return keys;
}

std::vector<std::string> remote_patterns() {
    const std::string hosting = kiv::build::HOSTING_APP_DOMAIN, web = kiv::build::WEB_DOMAIN;
    return {"http://localhost:*/*",        "http://127.0.0.1:*/*",
            "https://*." + hosting + "/*", "https://*.up." + hosting + "/*",
            "https://" + web + "/*",       "https://www." + web + "/*"};
}

const host::CommandGrantsSpec* grants_of(std::string_view key) {
    const auto& allowed = kiv::resolved_access_rules().allowed;
    const auto it = std::ranges::find(allowed, key, &host::CommandGrantsSpec::key);
    return it == allowed.end() ? nullptr : &*it;
}

std::vector<std::string> labels(std::span<const std::string_view> patterns) {
    return {patterns.begin(), patterns.end()};
}

// A grant in words: "local", or the remote pattern; then its window and web view patterns.
std::string describe(const host::GrantSpec& g) {
    std::string text = g.local ? "local" : std::string(g.remote_pattern);
    for (auto w : g.window_patterns)
        text += " window=" + std::string(w);
    for (auto v : g.webview_patterns)
        text += " webview=" + std::string(v);
    if (g.command_scope != host::NO_COMMAND_SCOPE)
        text += " scope";
    return text;
}

std::vector<std::string> describe_all(const host::CommandGrantsSpec& c) {
    std::vector<std::string> out;
    for (const auto& g : c.grants)
        out.push_back(describe(g));
    return out;
}

std::vector<std::string> theme_sync_grants() {
    std::vector<std::string> out{"local webview=tab-*"};
    for (const auto& p : remote_patterns())
        out.push_back(p + " webview=tab-*");
    return out;
}

TEST(ResolvedAccessRules, ManifestsScopesAndNothingDenied) {
    const host::AccessRulesSpec& rules = kiv::resolved_access_rules();
    EXPECT_EQ(
        std::vector<std::string>(rules.manifests.begin(), rules.manifests.end()),
        (std::vector<std::string>{"__app-acl__", "core", "core:app", "core:event", "core:image",
                                  "core:menu", "core:path", "core:resources", "core:tray",
                                  "core:webview", "core:window", "opener", "process", "updater"}));
    EXPECT_TRUE(rules.has_app_manifest);
    EXPECT_TRUE(rules.denied.empty());
    EXPECT_TRUE(rules.command_scopes.empty());
    ASSERT_EQ(rules.global_scopes.size(), 1u);
    EXPECT_EQ(rules.global_scopes[0].name, "opener");
    EXPECT_EQ(labels(rules.global_scopes[0].allow),
              (std::vector<std::string>{R"({"url":"mailto:*"})", R"({"url":"tel:*"})",
                                        R"({"url":"http://*"})", R"({"url":"https://*"})"}));
    EXPECT_TRUE(rules.global_scopes[0].deny.empty());
}

TEST(ResolvedAccessRules, GrantCountsAndOrderPerKey) {
    const host::AccessRulesSpec& rules = kiv::resolved_access_rules();
    ASSERT_EQ(rules.allowed.size(), 129u);
    EXPECT_TRUE(std::ranges::is_sorted(rules.allowed, {}, &host::CommandGrantsSpec::key));

    const auto defaults = default_set_keys();
    ASSERT_EQ(defaults.size(), 92u);
    std::vector<std::string> eight{"local window=main"};
    for (const auto& g : theme_sync_grants())
        eight.push_back(g);
    for (const auto& key : defaults) {
        const auto* c = grants_of(key);
        ASSERT_NE(c, nullptr) << key;
        EXPECT_EQ(describe_all(*c), eight) << key;
    }
    const auto* theme = grants_of("set_app_theme");
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(describe_all(*theme), theme_sync_grants());

    std::vector<std::string> control_only = SHELL_COMMANDS;
    control_only.insert(control_only.end(), SHELL_CONTROL_EXTRAS.begin(),
                        SHELL_CONTROL_EXTRAS.end());
    ASSERT_EQ(control_only.size(), 36u);
    for (const auto& key : control_only) {
        const auto* c = grants_of(key);
        ASSERT_NE(c, nullptr) << key;
        EXPECT_EQ(describe_all(*c), std::vector<std::string>{"local window=main"}) << key;
    }
    // Every key is one of these three groups: nothing else got a grant.
    std::set<std::string> expected(defaults.begin(), defaults.end());
    expected.insert(control_only.begin(), control_only.end());
    expected.insert("set_app_theme");
    std::set<std::string> actual;
    for (const auto& c : rules.allowed)
        actual.emplace(c.key);
    EXPECT_EQ(actual, expected);
}

// ---- decisions --------------------------------------------------------------------------

struct Caller {
    std::string what;
    std::string webview, window;
    std::optional<std::string> remote_url;  // none: an application-origin page
};

const host::AccessPolicy& policy() {
    static const host::AppContext context =
        kiv::build_app_context(kiv::embedded_asset_table()).value();
    return *context.access;
}

bool allowed(const Caller& c, std::string_view key) {
    std::optional<host::Url> url;
    if (c.remote_url) {
        auto parsed = host::parse_url(*c.remote_url);
        EXPECT_TRUE(parsed) << *c.remote_url;
        url = *parsed;
    }
    return policy()
        .check({c.webview, c.window, !c.remote_url, url ? &*url : nullptr}, key)
        .has_value();
}

std::vector<std::string> all_keys() {
    std::vector<std::string> keys;
    for (const auto& c : kiv::resolved_access_rules().allowed)
        keys.emplace_back(c.key);
    return keys;
}

const std::string WEB = kiv::build::WEB_DOMAIN;
const std::string HOSTING = kiv::build::HOSTING_APP_DOMAIN;
const Caller CHROME{"chrome page", "main", "main", std::nullopt};
const Caller APP_PAGE_IN_TAB{"application page in a tab", "tab-1", "main", std::nullopt};
const Caller LOCALHOST_TAB{"tab on http://localhost", "tab-4f2a", "main",
                           "http://localhost:5173/login"};
const Caller HOME_TAB{"tab at the home address", "tab-9", "main", kiv::build::DEFAULT_HOME_URL};

TEST(AccessDecisions, EdgeCasesOfTheShellsCallers) {
    struct Case {
        Caller caller;
        std::vector<std::string> allowed, refused;
    };
    const std::vector<std::string> none;
    std::vector<std::string> chrome_allowed = SHELL_COMMANDS;
    chrome_allowed.insert(
        chrome_allowed.end(),
        {"plugin:window|start_dragging", "plugin:window|internal_toggle_maximize",
         "plugin:window|is_maximized", "plugin:window|minimize", "plugin:window|hide",
         "plugin:updater|check", "plugin:updater|download_and_install", "plugin:process|restart",
         "plugin:opener|open_url", "plugin:event|listen"});
    const std::vector<std::string> theme_and_defaults{"set_app_theme", "plugin:event|listen",
                                                      "plugin:event|unlisten",
                                                      "plugin:window|internal_toggle_maximize"};
    const std::vector<std::string> control_only{
        "get_app_config",         "create_tab",          "plugin:window|start_dragging",
        "plugin:opener|open_url", "plugin:process|exit", "plugin:updater|check"};
    const std::vector<std::string> everything_that_pages_use{
        "set_app_theme", "plugin:event|listen", "plugin:window|internal_toggle_maximize",
        "get_app_config", "plugin:window|start_dragging"};
    const std::vector<std::string> never{"plugin:opener|open_path", "plugin:window|set_title",
                                         "plugin:webview|create_webview", "plugin:__host__|other",
                                         "no_such_command"};

    const Case cases[] = {
        {CHROME, chrome_allowed, {"set_app_theme"}},
        {LOCALHOST_TAB, theme_and_defaults, control_only},
        {{"tab on http://localhost, other port", "tab-1", "main", "http://localhost:1/"},
         theme_and_defaults,
         control_only},
        {{"tab on http://127.0.0.1", "tab-1", "main", "http://127.0.0.1:8080/x"},
         theme_and_defaults,
         control_only},
        {{"tab on another subdomain of the web domain", "tab-1", "main",
          "https://app." + WEB + "/"},
         none,
         everything_that_pages_use},
        {{"tab on https at 127.0.0.1", "tab-1", "main", "https://127.0.0.1:8443/"},
         none,
         everything_that_pages_use},
        {{"tab outside every pattern", "tab-1", "main", "https://evil.example/"},
         none,
         everything_that_pages_use},
        {{"tab on the bare hosting domain", "tab-1", "main", "https://" + HOSTING + "/"},
         none,
         everything_that_pages_use},
        {{"tab on a look-alike host", "tab-1", "main", "https://www." + WEB + ".evil.example/"},
         none,
         everything_that_pages_use},
        {{"tab on a subdomain of the hosting domain", "tab-1", "main",
          "https://erp." + HOSTING + "/"},
         theme_and_defaults,
         control_only},
        {{"tab under up. of the hosting domain", "tab-1", "main",
          "https://a.b.up." + HOSTING + "/x"},
         theme_and_defaults,
         control_only},
        {{"tab on the web domain itself", "tab-1", "main", "https://" + WEB + "/"},
         theme_and_defaults,
         control_only},
        {HOME_TAB, theme_and_defaults, control_only},
        {{"home address with query and fragment", "tab-9", "main",
          std::string(kiv::build::DEFAULT_HOME_URL) + "?next=%2F&x=1#section"},
         theme_and_defaults,
         control_only},
        {{"remote page over plain http on the web domain", "tab-1", "main",
          "http://www." + WEB + "/"},
         none,
         everything_that_pages_use},
        {{"web view labelled tab- with nothing after", "tab-", "main",
          kiv::build::DEFAULT_HOME_URL},
         {"set_app_theme"},
         {"get_app_config"}},
        {{"remote page in the chrome's own web view", "main", "main", kiv::build::DEFAULT_HOME_URL},
         none,
         everything_that_pages_use},
        {{"local page in a web view of another window", "other", "other", std::nullopt},
         none,
         everything_that_pages_use},
        {APP_PAGE_IN_TAB, all_keys(), never},
    };
    for (const Case& c : cases) {
        for (const auto& key : c.allowed)
            EXPECT_TRUE(allowed(c.caller, key)) << c.caller.what << ": " << key;
        for (const auto& key : c.refused)
            EXPECT_FALSE(allowed(c.caller, key)) << c.caller.what << ": " << key;
    }
    for (const Caller& caller : {CHROME, APP_PAGE_IN_TAB, LOCALHOST_TAB, HOME_TAB})
        for (const auto& key : never)
            EXPECT_FALSE(allowed(caller, key)) << caller.what << ": " << key;
}

TEST(AccessDecisions, RefusalNamesTheCommand) {
    const auto status = policy().check({"main", "main", true, nullptr}, "set_app_theme");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().kind, host::ErrorKind::NotAllowed);
    EXPECT_NE(host::describe_host_error(status.error()).find("set_app_theme"), std::string::npos);
}

TEST(AccessDecisions, OpenerScopeLetsMailTelephoneAndWebAddressesThrough) {
    const host::Scope* scope = policy().global_scope("opener");
    ASSERT_NE(scope, nullptr);
    const std::pair<std::string_view, bool> cases[] = {
        {"mailto:contato@kiv.example", true}, {"tel:+5511999999999", true},
        {"https://www.kiv.example/", true},   {"http://example.org/", true},
        {"file:///etc/passwd", false},        {"javascript:alert(1)", false},
        {"ftp://example.org/", false},
    };
    for (const auto& [address, expected] : cases) {
        const auto url = host::parse_url(address);
        ASSERT_TRUE(url) << address;
        EXPECT_EQ(host::scope_permits_url(*scope, *url), expected) << address;
    }
}

}  // namespace

TEST(AccessDecisions, OddPathsQueriesAndFragmentsChangeNoDecision) {
    // Addresses as a browser reports them, read the way the host reads a caller's address.
    const auto decides = [](const std::string& address, std::string_view key) {
        auto url = host::parse_url_lenient(address);
        EXPECT_TRUE(url) << address;
        return url && policy().check({"tab-1", "main", false, &*url}, key).has_value();
    };
    const std::string home = kiv::build::DEFAULT_HOME_URL;
    for (const std::string& address :
         {std::string("http://127.0.0.1:8080/search?q=100%"),
          std::string("http://localhost:5173/a%zz/b"), home + "#50%", home + "?q=%E0%A4%A",
          std::string("http://127.0.0.1:8080/p|^{}?a=[1]")}) {
        EXPECT_TRUE(decides(address, "set_app_theme")) << address;
        EXPECT_TRUE(decides(address, "plugin:event|listen")) << address;
        EXPECT_FALSE(decides(address, "get_app_config")) << address;
    }
    for (const std::string& address :
         {std::string("https://evil.example/?q=100%"), std::string("http://127.0.0.2:8080/x%"),
          std::string("https://127.0.0.1/%")}) {
        EXPECT_FALSE(decides(address, "set_app_theme")) << address;
        EXPECT_FALSE(decides(address, "plugin:event|listen")) << address;
    }
}
