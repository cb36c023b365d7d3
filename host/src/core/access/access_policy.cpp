// The access policy over the resolved rules: compiled once, then read-only.
#include <algorithm>
#include <map>

#include "host/access.hpp"

namespace host {
namespace {

// One grant of one command in checkable form. A remote grant always holds a compiled URL pattern,
// since compile_table fills `remote` exactly when `local` is false. The label lists stay plain
// glob texts.
struct CompiledGrant {
    bool local = false;
    std::optional<UrlPattern> remote;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
};

// An empty pattern list matches no label. A grant with neither window nor web view patterns
// therefore covers no caller.
bool any_glob_matches(const std::vector<std::string>& patterns, std::string_view label) {
    return std::ranges::any_of(patterns,
                               [&](const std::string& p) { return glob_match(p, label); });
}

// Local and remote never cover each other. A remote grant also needs the caller's page URL to
// match, and a caller with no page URL is refused. After that, one matching web view glob or one
// matching window glob is enough. Example: webviews {"main"}, windows {}, caller web view "main"
// in window "settings" gives true.
bool grant_covers(const CompiledGrant& grant, const CallerInfo& caller) {
    if (grant.local != caller.local)
        return false;
    // Dereferencing `remote` is sound only because this branch is reached just for non-local
    // grants.
    if (!grant.local && (caller.page_url == nullptr || !grant.remote->matches(*caller.page_url)))
        return false;
    return any_glob_matches(grant.webviews, caller.webview_label) ||
           any_glob_matches(grant.windows, caller.window_label);
}

// Rules keyed by command key, sorted so a check is one binary search.
using GrantTable = std::vector<std::pair<std::string, std::vector<CompiledGrant>>>;

// Patterns are checked with glob_match at each call, not compiled. An empty one would match only
// an empty label, and it fails the whole table through HOST_TRY.
Result<std::vector<std::string>> compile_labels(std::span<const std::string_view> patterns) {
    std::vector<std::string> out;
    for (std::string_view p : patterns) {
        if (p.empty())
            return host_error(ErrorKind::Failed, "invalid label pattern: empty");
        out.emplace_back(p);
    }
    return out;
}

// One table entry per command spec, in input order until the sort. The first invalid grant
// anywhere ends compilation with its error.
Result<GrantTable> compile_table(std::span<const CommandGrantsSpec> commands) {
    GrantTable table;
    table.reserve(commands.size());
    for (const CommandGrantsSpec& command : commands) {
        std::vector<CompiledGrant> grants;
        for (const GrantSpec& spec : command.grants) {
            CompiledGrant grant;
            grant.local = spec.local;
            if (!spec.local)
                grant.remote = HOST_TRY(UrlPattern::compile(spec.remote_pattern));
            grant.windows = HOST_TRY(compile_labels(spec.window_patterns));
            grant.webviews = HOST_TRY(compile_labels(spec.webview_patterns));
            grants.push_back(std::move(grant));
        }
        table.emplace_back(std::string(command.key), std::move(grants));
    }
    // find_grants' binary search relies on this ordering by key.
    std::ranges::sort(table, {}, &GrantTable::value_type::first);
    return table;
}

// The projection to string_view compares stored keys against `key` without building strings.
// lower_bound gives the first entry not below `key`, and the equality test confirms a hit. The
// pointer stays valid as long as the table.
const std::vector<CompiledGrant>* find_grants(const GrantTable& table, std::string_view key) {
    const auto it = std::ranges::lower_bound(
        table, key, {}, [](const auto& entry) { return std::string_view(entry.first); });
    return it != table.end() && it->first == key ? &it->second : nullptr;
}

// With exceptions off (the `false` argument), bad JSON becomes a discarded value instead of
// throwing. The first such entry fails with the scope's name and its text.
Result<Scope> parse_scope(const ScopeSpec& spec) {
    Scope scope;
    auto parse_all = [&](std::span<const std::string_view> texts,
                         std::vector<nlohmann::json>& into) -> Status {
        for (std::string_view text : texts) {
            auto value = nlohmann::json::parse(text, nullptr, false);
            if (value.is_discarded())
                return host_error(ErrorKind::Failed, "invalid scope entry of \"" +
                                                         std::string(spec.name) +
                                                         "\": " + std::string(text));
            into.push_back(std::move(value));
        }
        return {};
    };
    HOST_TRY(parse_all(spec.allow, scope.allow));
    HOST_TRY(parse_all(spec.deny, scope.deny));
    return scope;
}

class RulesPolicy final : public AccessPolicy {
  public:
    RulesPolicy(GrantTable allowed, GrantTable denied,
                std::map<std::string, Scope, std::less<>> scopes, bool has_app_manifest)
        : allowed_(std::move(allowed)),
          denied_(std::move(denied)),
          global_scopes_(std::move(scopes)),
          has_app_manifest_(has_app_manifest) {}

    // The rules never change after construction, so a check reads them without a lock.
    Status check(const CallerInfo& caller, std::string_view key) const override {
        // This key passes before any rule, manifest or caller check.
        if (key == CHANNEL_DATA_COMMAND)
            return {};
        // Without an app manifest, local callers may use any non-plugin command. Example: local
        // "greet" passes here, while "plugin:x|y" and every remote call still go through the
        // tables.
        if (!has_app_manifest_ && caller.local && !key.starts_with("plugin:"))
            return {};
        // A deny anywhere in the rules outweighs every grant of the command.
        if (const auto* denied = find_grants(denied_, key); denied && !denied->empty())
            return refuse(key);
        // Refusal is the default: a key with no entry, or with no grant covering this caller, ends
        // in refuse.
        const auto* grants = find_grants(allowed_, key);
        if (grants && std::ranges::any_of(
                          *grants, [&](const CompiledGrant& g) { return grant_covers(g, caller); }))
            return {};
        return refuse(key);
    }

    // `std::less<>` lets a string_view look up a std::string key. The pointer lives as long as the
    // policy, and is null for an unknown facility.
    const Scope* global_scope(std::string_view facility) const override {
        const auto it = global_scopes_.find(facility);
        return it == global_scopes_.end() ? nullptr : &it->second;
    }

  private:
    static Status refuse(std::string_view key) {
        return host_error(ErrorKind::NotAllowed,
                          "command " + std::string(key) + " not allowed by the access rules");
    }

    GrantTable allowed_;
    GrantTable denied_;
    std::map<std::string, Scope, std::less<>> global_scopes_;
    // Selects whether local non-plugin commands skip the tables in check.
    bool has_app_manifest_;
};

}  // namespace

// Nothing is built unless the allowed table, the denied table and every scope compile. The first
// error is returned unchanged.
Result<std::shared_ptr<const AccessPolicy>> make_access_policy(const AccessRulesSpec& rules) {
    GrantTable allowed = HOST_TRY(compile_table(rules.allowed));
    GrantTable denied = HOST_TRY(compile_table(rules.denied));
    std::map<std::string, Scope, std::less<>> scopes;
    for (const ScopeSpec& spec : rules.global_scopes) {
        Scope scope = HOST_TRY(parse_scope(spec));
        // For two global scopes with the same name, emplace keeps the first; the later one must
        // still parse.
        scopes.emplace(std::string(spec.name), std::move(scope));
    }
    // Command scopes are validated the same way; no command of the host reads one yet.
    for (const ScopeSpec& spec : rules.command_scopes)
        HOST_TRY(parse_scope(spec));
    return std::make_shared<RulesPolicy>(std::move(allowed), std::move(denied), std::move(scopes),
                                         rules.has_app_manifest);
}

bool scope_permits_url(const Scope& scope, const Url& url) {
    auto matches = [&](const nlohmann::json& entry) {
        if (!entry.is_object())
            return false;
        const auto it = entry.find("url");
        return it != entry.end() && it->is_string() &&
               glob_match(it->get_ref<const std::string&>(), url.str());
    };
    return std::ranges::any_of(scope.allow, matches) && std::ranges::none_of(scope.deny, matches);
}

}  // namespace host
