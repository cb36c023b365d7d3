// The link opener: opens an address with the system's default handler when the access rules'
// global scope for "opener" allows it and no deny entry matches; with its page script on, link
// clicks meant for a new window come to it too.
#include "core/app_core.hpp"
#include "facilities/opener/link_opener.hpp"
#include "host/access.hpp"
#include "host/data.hpp"

namespace host {

namespace detail {
namespace {

Result<nlohmann::json> open_url(const CommandCall& call) {
    const std::string text = HOST_TRY(read_command_argument<std::string>(call, "url"));
    auto url = parse_url(text);
    if (!url)
        return host_error(ErrorKind::InvalidArgument,
                          "invalid url " + text + ": " + url.error().message);
    AppCore& core = call.app().core(detail::host_key);
    const Scope* scope =
        core.context.access ? core.context.access->global_scope("opener") : nullptr;
    // The parsed form is what gets opened, so it is what the patterns judge.
    if (!scope || !scope_permits_url(*scope, *url))
        return host_error(ErrorKind::NotAllowed,
                          "opening " + url->str() + " is not allowed by the opener scope");
    HOST_TRY(core.backend->run_facility_effect(
        {"opener", url->str(), [&] { return facilities::open_with_default_handler(*url); }}));
    return nlohmann::json(nullptr);
}

}  // namespace
}  // namespace detail

Plugin init_link_opener_plugin(bool page_link_script) {
    std::vector<std::string_view> scripts;
    if (page_link_script)
        scripts.push_back(facilities::link_opener_page_script());
    return detail::make_plugin(
        {.name = "opener",
         .page_scripts = std::move(scripts),
         .create = [](const AppHandle&) -> Result<std::unique_ptr<detail::Facility>> {
             auto facility = std::make_unique<detail::CommandTableFacility>();
             facility->add("open_url", [](const CommandCall& call) {
                 detail::respond_with(call, detail::open_url(call));
             });
             return std::unique_ptr<detail::Facility>(std::move(facility));
         }});
}

}  // namespace host
