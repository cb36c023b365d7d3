// The link opener: opens an address with the system's default handler when the access rules'
// global scope for "opener" allows it and no deny entry matches.
#include "core/app_core.hpp"
#include "host/data.hpp"

namespace host::detail {

namespace {

// "*" stands for any run of characters, everything else for itself.
bool glob_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool any_entry_matches(const std::vector<nlohmann::json>& entries, const std::string& url) {
    for (const auto& entry : entries) {
        if (!entry.is_object()) continue;
        auto it = entry.find("url");
        if (it != entry.end() && it->is_string() && glob_match(it->get<std::string>(), url)) return true;
    }
    return false;
}

Result<nlohmann::json> open_url(const CommandCall& call) {
    auto text = read_command_argument<std::string>(call, "url");
    if (!text) return std::unexpected(text.error());
    auto url = parse_url(*text);
    if (!url) return host_error(ErrorKind::InvalidArgument, "invalid url " + *text + ": " + url.error());
    AppCore& core = call.app().core();
    const Scope* scope = core.context.access ? core.context.access->global_scope("opener") : nullptr;
    // The parsed form is what gets opened, so it is what the patterns judge.
    const bool allowed = scope && any_entry_matches(scope->allow, url->str());
    const bool denied = scope && any_entry_matches(scope->deny, url->str());
    if (!allowed || denied)
        return host_error(ErrorKind::NotAllowed, "opening " + url->str() + " is not allowed by the opener scope");
    Status opened = core.backend->open_url_externally(*url);
    if (!opened) return std::unexpected(opened.error());
    return nlohmann::json(nullptr);
}

}  // namespace

}  // namespace host::detail

namespace host {

// The page-link script itself travels with the page scripts of the context; the flag is kept
// for the facility's configuration only.
Plugin init_link_opener_plugin(bool page_link_script) {
    (void)page_link_script;
    return detail::make_plugin("opener", [](const AppHandle&) -> Result<std::unique_ptr<detail::Facility>> {
        auto facility = std::make_unique<detail::CommandTableFacility>();
        facility->add("open_url", [](const CommandCall& call) { detail::respond_with(call, detail::open_url(call)); });
        return std::unique_ptr<detail::Facility>(std::move(facility));
    });
}

}  // namespace host
