// Build tool: resolves the permission manifests and the capabilities into the grants the
// program carries (allowed and denied commands by key, command scopes, global scopes), and
// emits them as a C++ source.
//
//   resolve_access --out FILE.cpp --function ns::name [--include HEADER]
//                  --manifest FILE.json ... --capability FILE.json ...
// Capabilities are resolved in the order given.
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "source_writer.hpp"
#include "tool_args.hpp"

namespace {

using nlohmann::ordered_json;

// The manifest that holds the application's own permissions; its commands keep their bare names.
constexpr std::string_view APP_MANIFEST = "__app-acl__";

// A permission's command lists, with `allow` and `deny`, and its scope values, kept as raw JSON so
// they can be written out unchanged.
struct Permission {
    std::string identifier;
    std::vector<std::string> allow, deny;
    std::vector<ordered_json> scope_allow, scope_deny;
};

// `permissions` holds both the allow-/deny- entries generated for each command and the explicit
// ones. `sets` maps a set identifier to the references it lists.
struct Manifest {
    std::string key;
    std::map<std::string, Permission> permissions;
    std::map<std::string, std::vector<std::string>> sets;  // "default" among them
};

struct Capability {
    std::string identifier;
    std::vector<std::string> windows, webviews, remote;
    bool local = false;
    std::vector<std::string> permissions;
};

// `capability` is an index into the capability list. `scope` is a key of Resolved::command_scopes,
// or empty when the permission has no scope.
struct Grant {
    std::size_t capability = 0;
    std::optional<std::string> remote;  // none: the local context
    std::optional<std::uint32_t> scope;
};

// `allowed` and `denied` are keyed by command key. `command_scopes` is keyed by scope id, and
// `global_scopes` by facility name. Each pair holds allow values first, then deny values.
struct Resolved {
    std::map<std::string, std::vector<Grant>> allowed, denied;
    std::map<std::uint32_t, std::pair<std::vector<ordered_json>, std::vector<ordered_json>>>
        command_scopes;
    std::map<std::string, std::pair<std::vector<ordered_json>, std::vector<ordered_json>>>
        global_scopes;
};

using host::Result;

// A manifest or capability file that does not hold what the rules need.
std::unexpected<host::Error> failure(std::string message) {
    return host::host_error(host::ErrorKind::InvalidInput, std::move(message));
}

Result<ordered_json> read_json(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return host::host_error(host::ErrorKind::Io, "cannot open " + path);
    // Parsing with exceptions off marks a syntax error as discarded instead of throwing, and that
    // case is reported together with non-object JSON.
    auto value = ordered_json::parse(in, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return failure(path + ": not a JSON object");
    return value;
}

// A missing key or a value that is not an array gives an empty list. Elements that are not strings
// are dropped silently.
std::vector<std::string> strings(const ordered_json& object, const char* key) {
    std::vector<std::string> out;
    if (auto it = object.find(key); it != object.end() && it->is_array())
        for (const auto& v : *it)
            if (v.is_string())
                out.push_back(v.get<std::string>());
    return out;
}

std::vector<ordered_json> values(const ordered_json& object, const char* key) {
    std::vector<ordered_json> out;
    if (auto it = object.find(key); it != object.end() && it->is_array())
        out.assign(it->begin(), it->end());
    return out;
}

// Turns underscores into dashes: "read_file" becomes "read-file".
std::string dashed(std::string name) {
    for (char& c : name)
        if (c == '_')
            c = '-';
    return name;
}

Result<Manifest> load_manifest(const std::string& path) {
    const ordered_json json = HOST_TRY(read_json(path));
    Manifest m;
    m.key = json.value("key", "");
    if (m.key.empty())
        return failure(path + ": manifest without \"key\"");
    // A facility's manifest lists its commands; each gets an allow- and a deny- permission.
    for (const std::string& command : strings(json, "commands")) {
        // Generated identifiers use the dashed name, while the command lists keep the name as
        // written.
        m.permissions["allow-" + dashed(command)] = {
            "allow-" + dashed(command), {command}, {}, {}, {}};
        m.permissions["deny-" + dashed(command)] = {
            "deny-" + dashed(command), {}, {command}, {}, {}};
    }
    for (const auto& p : values(json, "permissions")) {
        Permission perm;
        perm.identifier = p.value("identifier", "");
        if (perm.identifier.empty())
            return failure(path + ": permission without \"identifier\"");
        if (auto c = p.find("commands"); c != p.end()) {
            perm.allow = strings(*c, "allow");
            perm.deny = strings(*c, "deny");
        }
        if (auto s = p.find("scope"); s != p.end()) {
            perm.scope_allow = values(*s, "allow");
            perm.scope_deny = values(*s, "deny");
        }
        // An explicit permission whose identifier is already present is refused. This covers a
        // generated name too, so an explicit "allow-read-file" clashes with the generated one for
        // the command read_file.
        if (!m.permissions.emplace(perm.identifier, perm).second)
            return failure(path + ": permission " + perm.identifier + " defined twice");
    }
    for (const auto& s : values(json, "sets"))
        m.sets[s.value("identifier", "")] = strings(s, "permissions");
    if (json.contains("default"))
        m.sets["default"] = strings(json, "default");
    return m;
}

Result<Capability> load_capability(const std::string& path) {
    const ordered_json json = HOST_TRY(read_json(path));
    Capability c;
    c.identifier = json.value("identifier", "");
    c.windows = strings(json, "windows");
    c.webviews = strings(json, "webviews");
    c.remote = strings(json, "remote");
    c.local = json.value("local", false);
    c.permissions = strings(json, "permissions");
    // These checks run after every field is read, so a field of the wrong type throws before them
    // and is caught in load_checked.
    if (c.identifier.empty() || c.permissions.empty())
        return failure(path + ": capability needs an identifier and permissions");
    if (c.windows.empty() && c.webviews.empty())
        return failure(path + ": capability covers no window or web view");
    return c;
}

// A field of the wrong type (a number for a name, a string for a flag) makes nlohmann::json
// throw; the build then names the file instead of ending in std::terminate.
template <class Load>
auto load_checked(const std::string& path, Load load) -> decltype(load(path)) {
    try {
        return load(path);
    } catch (const nlohmann::json::exception& e) {
        return failure(path + ": " + e.what());
    }
}

class Resolver {
  public:
    explicit Resolver(std::map<std::string, Manifest> manifests)
        : manifests_(std::move(manifests)) {}

    // A reference, expanded down to permissions in order: "id" within `home`, "manifest:id"
    // elsewhere.
    host::Status expand(const std::string& home, const std::string& reference,
                        std::vector<std::pair<const Manifest*, const Permission*>>& out,
                        int depth = 0) const {
        // A chain of sets deeper than 32 levels is taken as a cycle, whether or not it really is
        // one.
        if (depth > 32)
            return failure("permission sets refer to each other in a loop at " + reference);
        // The prefix is split at the last ':', so "core:window:allow-close" gives manifest
        // "core:window" and id "allow-close".
        const auto cut = reference.rfind(':');
        const std::string key = cut == std::string::npos ? home : reference.substr(0, cut);
        const std::string id = cut == std::string::npos ? reference : reference.substr(cut + 1);
        const auto m = manifests_.find(key);
        if (m == manifests_.end())
            return failure("no manifest \"" + key + "\" for " + reference);
        // When a permission and a set share an id, the permission is used. Nothing here removes
        // duplicates, so a permission reached twice is listed twice.
        if (const auto p = m->second.permissions.find(id); p != m->second.permissions.end()) {
            out.emplace_back(&m->second, &p->second);
            return {};
        }
        const auto s = m->second.sets.find(id);
        if (s == m->second.sets.end())
            return failure("no permission or set \"" + id + "\" in " + key);
        for (const std::string& member : s->second)
            HOST_TRY(expand(key, member, out, depth + 1));
        return {};
    }

    Result<Resolved> resolve(const std::vector<Capability>& capabilities) const {
        Resolved r;
        // Scope ids are counted across all capabilities. Each occurrence of a scoped permission
        // that also has commands gets a new id, even when the same permission is reached again.
        std::uint32_t next_scope = 0;
        for (std::size_t ci = 0; ci < capabilities.size(); ++ci) {
            const Capability& cap = capabilities[ci];
            std::vector<std::pair<const Manifest*, const Permission*>> perms;
            for (const std::string& ref : cap.permissions)
                HOST_TRY(expand(std::string(APP_MANIFEST), ref, perms));
            for (const auto& [manifest, perm] : perms) {
                const bool has_scope = !perm->scope_allow.empty() || !perm->scope_deny.empty();
                const bool has_commands = !perm->allow.empty() || !perm->deny.empty();
                // A permission that has scope values but no commands adds them to its facility's
                // global scope, appended after anything earlier capabilities added. A permission
                // with neither scopes nor commands adds nothing.
                if (has_scope && !has_commands) {
                    auto& scope = r.global_scopes[facility(manifest->key)];
                    scope.first.insert(scope.first.end(), perm->scope_allow.begin(),
                                       perm->scope_allow.end());
                    scope.second.insert(scope.second.end(), perm->scope_deny.begin(),
                                        perm->scope_deny.end());
                    continue;
                }
                std::optional<std::uint32_t> scope;
                if (has_scope) {
                    scope = next_scope++;
                    r.command_scopes[*scope] = {perm->scope_allow, perm->scope_deny};
                }
                for (const std::string& command : perm->allow)
                    add_grants(r.allowed[key_of(manifest->key, command)], ci, cap, scope);
                for (const std::string& command : perm->deny)
                    add_grants(r.denied[key_of(manifest->key, command)], ci, cap, scope);
            }
        }
        return r;
    }

    const std::map<std::string, Manifest>& manifests() const { return manifests_; }

  private:
    static std::string facility(const std::string& manifest_key) {
        // Removes a leading "core:" prefix: "core:window" gives "window", and any other key is
        // kept as it is.
        return manifest_key.starts_with("core:") ? manifest_key.substr(5) : manifest_key;
    }
    static std::string key_of(const std::string& manifest_key, const std::string& command) {
        if (manifest_key == APP_MANIFEST)
            return command;
        // "core:window" and "close" give "plugin:window|close". Commands of the application's own
        // manifest keep their bare names.
        return "plugin:" + facility(manifest_key) + "|" + command;
    }
    // One grant per origin context: the local one first, then each remote pattern in order.
    static void add_grants(std::vector<Grant>& into, std::size_t ci, const Capability& cap,
                           std::optional<std::uint32_t> scope) {
        // A capability with `local` false and no remote patterns adds no grants.
        if (cap.local)
            into.push_back({ci, std::nullopt, scope});
        for (const std::string& pattern : cap.remote)
            into.push_back({ci, pattern, scope});
    }

    std::map<std::string, Manifest> manifests_;
};

void write_views(std::ostream& out, const std::string& name,
                 const std::vector<std::string>& items) {
    // An empty list writes no array, and span_of gives "{}" for the same count. The two must use
    // the same count, or the generated code would name an array that does not exist.
    if (items.empty())
        return;
    out << "constexpr std::string_view " << name << "[] = {";
    for (const std::string& s : items)
        out << tools::string_literal(s) << ", ";
    out << "};\n";
}

std::string span_of(const std::string& name, std::size_t count) {
    return count == 0 ? "{}" : name;
}

void write_json_views(std::ostream& out, const std::string& name,
                      const std::vector<ordered_json>& items) {
    std::vector<std::string> texts;
    texts.reserve(items.size());
    for (const auto& v : items)
        texts.push_back(v.dump());
    write_views(out, name, texts);
}

void write_grant_tables(std::ostream& out, const std::string& prefix,
                        const std::map<std::string, std::vector<Grant>>& table,
                        const std::vector<Capability>& caps) {
    std::size_t i = 0;
    for (const auto& [key, grants] : table) {
        // The tables are numbered in the map's sorted key order. The index array below walks the
        // same map in the same order, so PREFIX_i always belongs to its key.
        out << "constexpr host::GrantSpec " << prefix << "_" << i++ << "[] = {  // " << key << "\n";
        for (const Grant& g : grants) {
            const auto c = std::to_string(g.capability);
            // A grant without a remote pattern is marked local with an empty pattern. Each grant's
            // windows and web views refer to its capability's CAP_i arrays.
            out << "    {" << (g.remote ? "false" : "true") << ", "
                << tools::string_literal(g.remote.value_or("")) << ", "
                << span_of("CAP_" + c + "_WINDOWS", caps[g.capability].windows.size()) << ", "
                << span_of("CAP_" + c + "_WEBVIEWS", caps[g.capability].webviews.size()) << ", "
                << (g.scope ? std::to_string(*g.scope) + "u" : "host::NO_COMMAND_SCOPE") << "},\n";
        }
        out << "};\n";
    }
    if (table.empty())
        return;
    out << "\nconstexpr host::CommandGrantsSpec " << prefix << "[] = {\n";
    i = 0;
    for (const auto& [key, grants] : table)
        out << "    {" << tools::string_literal(key) << ", " << prefix << "_" << i++ << "},\n";
    out << "};\n\n";
}

template <class Key>
void write_scopes(
    std::ostream& out, const std::string& prefix,
    const std::map<Key, std::pair<std::vector<ordered_json>, std::vector<ordered_json>>>& scopes) {
    std::size_t i = 0;
    for (const auto& [name, scope] : scopes) {
        write_json_views(out, prefix + "_ALLOW_" + std::to_string(i), scope.first);
        write_json_views(out, prefix + "_DENY_" + std::to_string(i), scope.second);
        ++i;
    }
    if (scopes.empty())
        return;
    out << "constexpr host::ScopeSpec " << prefix << "[] = {\n";
    i = 0;
    for (const auto& [name, scope] : scopes) {
        std::ostringstream label;
        // The key is streamed to text so the same code serves numeric scope ids (3 becomes "3")
        // and facility names.
        label << name;
        out << "    {" << tools::string_literal(label.str()) << ", "
            << span_of(prefix + "_ALLOW_" + std::to_string(i), scope.first.size()) << ", "
            << span_of(prefix + "_DENY_" + std::to_string(i), scope.second.size()) << "},\n";
        ++i;
    }
    out << "};\n\n";
}

std::string emit(const Resolver& resolver, const std::vector<Capability>& caps, const Resolved& r,
                 const tools::QualifiedName& fn, const std::optional<std::string>& include) {
    std::vector<std::string> includes{"<string_view>", "\"host/access.hpp\""};
    if (include)
        includes.push_back("\"" + *include + "\"");
    std::ostringstream out;
    tools::write_preamble(out, "resolve_access", includes);
    out << "// " << r.allowed.size() << " allowed command keys, " << r.denied.size()
        << " denied.\n";
    out << "namespace {\n\n";
    std::vector<std::string> keys;
    // The manifest keys come in the map's sorted order, not the order of the command line.
    for (const auto& [key, m] : resolver.manifests())
        keys.push_back(key);
    write_views(out, "MANIFESTS", keys);
    for (std::size_t i = 0; i < caps.size(); ++i) {
        out << "// " << caps[i].identifier << "\n";
        write_views(out, "CAP_" + std::to_string(i) + "_WINDOWS", caps[i].windows);
        write_views(out, "CAP_" + std::to_string(i) + "_WEBVIEWS", caps[i].webviews);
    }
    out << "\n";
    write_grant_tables(out, "ALLOWED", r.allowed, caps);
    write_grant_tables(out, "DENIED", r.denied, caps);
    write_scopes(out, "COMMAND_SCOPES", r.command_scopes);
    write_scopes(out, "GLOBAL_SCOPES", r.global_scopes);
    out << "constexpr host::AccessRulesSpec RULES{\n"
        << "    " << span_of("MANIFESTS", keys.size()) << ",\n"
        << "    " << span_of("ALLOWED", r.allowed.size()) << ",\n"
        << "    " << span_of("DENIED", r.denied.size()) << ",\n"
        << "    " << span_of("COMMAND_SCOPES", r.command_scopes.size()) << ",\n"
        << "    " << span_of("GLOBAL_SCOPES", r.global_scopes.size()) << ",\n"
        << "    " << (resolver.manifests().contains(std::string(APP_MANIFEST)) ? "true" : "false")
        << ",\n};\n\n";
    out << "}  // namespace\n\n";
    tools::open_namespace(out, fn);
    out << "const host::AccessRulesSpec& " << fn.name << "() { return RULES; }\n";
    tools::close_namespace(out, fn);
    return out.str();
}

int fail(const std::string& message) {
    std::cerr << "resolve_access: " << message << "\n";
    return 1;
}
int fail(const host::Error& error) {
    return fail(error.message);
}

}  // namespace

int main(int argc, char** argv) {
    auto args = tools::ToolArgs::parse(
        {argv + 1, argv + argc}, {"--out", "--function", "--include", "--manifest", "--capability"},
        false);
    if (!args)
        return fail(args.error());
    const std::string out_path = args->value("--out").value_or(""),
                      function = args->value("--function").value_or("");
    const std::vector<std::string> manifest_files = args->values("--manifest"),
                                   capability_files = args->values("--capability");
    // Manifests may be left out, but then every permission reference fails in expand with "no
    // manifest".
    if (out_path.empty() || function.empty() || capability_files.empty())
        return fail(
            "usage: resolve_access --out FILE --function ns::name --manifest F... --capability "
            "F...");

    std::map<std::string, Manifest> manifests;
    for (const std::string& file : manifest_files) {
        auto m = load_checked(file, load_manifest);
        if (!m)
            return fail(m.error());
        const std::string key = m->key;
        // Two files with the same "key" are refused, even if their paths differ.
        if (!manifests.emplace(key, std::move(*m)).second)
            return fail("manifest " + key + " given twice");
    }
    std::vector<Capability> caps;
    for (const std::string& file : capability_files) {
        auto c = load_checked(file, load_capability);
        if (!c)
            return fail(c.error());
        // Capabilities keep the command-line order, and their positions become the CAP_i names and
        // the grants' capability indexes.
        caps.push_back(std::move(*c));
    }
    const Resolver resolver(std::move(manifests));
    auto resolved = resolver.resolve(caps);
    if (!resolved)
        return fail(resolved.error());
    if (auto ok = tools::write_if_changed(
            out_path, emit(resolver, caps, *resolved, tools::split_qualified(function),
                           args->value("--include")));
        !ok)
        return fail(ok.error());
    return 0;
}
