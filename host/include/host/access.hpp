// Access rules: the grants the build resolves from the permission manifests and capabilities
// (as constant data), and the policy that checks every page call against them.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/context.hpp"
#include "host/data.hpp"
#include "host/error.hpp"

namespace host {

// ---- the resolved rules, as the build emits them -------------------------------------------

inline constexpr std::uint32_t NO_COMMAND_SCOPE = 0xffffffffu;

struct GrantSpec {
    bool local = false;               // covers pages of the application origin
    std::string_view remote_pattern;  // when not local: the URL pattern of the covered pages
    std::span<const std::string_view> window_patterns;
    std::span<const std::string_view> webview_patterns;
    std::uint32_t command_scope = NO_COMMAND_SCOPE;
};

struct CommandGrantsSpec {
    std::string_view key;  // "get_app_config", "plugin:window|start_dragging"
    std::span<const GrantSpec> grants;
};

// A scope's entries as JSON texts.
struct ScopeSpec {
    std::string_view name;  // the facility of a global scope; the decimal id of a command scope
    std::span<const std::string_view> allow;
    std::span<const std::string_view> deny;
};

struct AccessRulesSpec {
    std::span<const std::string_view> manifests;  // keys of the manifests, sorted
    std::span<const CommandGrantsSpec> allowed;   // sorted by key
    std::span<const CommandGrantsSpec> denied;    // sorted by key
    std::span<const ScopeSpec> command_scopes;
    std::span<const ScopeSpec> global_scopes;
    // The application has a manifest of its own, so its bare-named commands are checked like the
    // rest; without one, local pages could call them unchecked.
    bool has_app_manifest = true;
};

// The host's internal fetch of channel data, which passes without a grant.
inline constexpr std::string_view CHANNEL_DATA_COMMAND = "plugin:__host__|fetch_channel_data";

// Compiles every label and URL pattern once; an error names the pattern that does not compile.
Result<std::shared_ptr<const AccessPolicy>> make_access_policy(const AccessRulesSpec& rules);

// ---- matching ------------------------------------------------------------------------------

// "*" matches any run of characters, the empty run included; every other character itself.
bool glob_match(std::string_view pattern, std::string_view text);

// A URL pattern of the form scheme "://" host [":" port] [path]. The scheme is matched
// exactly, the host with "*" for any run, the port "*" for any port (no port: the scheme's
// default only); a path that is empty, "/" or "/*" matches any path, another path is a glob.
// Query and fragment never take part. Matching works on a parsed URL, never on its text.
class UrlPattern {
  public:
    static Result<UrlPattern> compile(std::string_view pattern);
    bool matches(const Url& url) const;
    const std::string& text() const { return text_; }

  private:
    std::string text_, scheme_, host_, path_;
    bool any_port_ = false;
    std::optional<std::uint16_t> port_;
    bool any_path_ = false;
};

// Whether a facility's scope lets this address through: it matches the "url" glob of an allow
// entry and of no deny entry. The URL's normalised text form is what is matched.
bool scope_permits_url(const Scope& scope, const Url& url);

}  // namespace host
