/*
 * Address rules for the shell's two kinds of view. Parsing, the application-scheme test and the
 * new-window scheme filter are shared helpers. The two navigation handlers apply them as separate
 * policies: a tab refuses the application's scheme and unparsable addresses. The chrome view
 * allows only the application's host without a port.
 */
#include "page_policy/view_addresses.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "base/error_texts.hpp"
#include "host/process.hpp"

namespace kiv {
namespace {

bool scheme_is(const host::Url& url, std::string_view scheme) {
    // Only the URL's side is lowercased, so the expected scheme must be given in lowercase.
    // ranges::equal also rejects schemes of different lengths, so "https" never matches "http".
    return std::ranges::equal(url.scheme(), scheme, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

}  // namespace

bool is_app_address(const host::Url& url) {
    return scheme_is(url, APP_SCHEME);
}

Expected<host::Url> parse_address(std::string_view text, std::string_view error_prefix) {
    auto parsed = host::parse_url(text);
    if (!parsed)
        return fail(std::string(error_prefix) + parsed.error().message);
    return std::move(*parsed);
}

Expected<host::Url> parse_tab_address(const std::string& address) {
    // A parse failure already carries INVALID_URL_PREFIX and is returned unchanged; only the
    // scheme refusal adds the prefix here.
    host::Url parsed = KIV_TRY(parse_address(address, INVALID_URL_PREFIX));
    if (is_app_address(parsed))
        return fail(std::string(INVALID_URL_PREFIX) + APP_ADDRESS_IN_TAB);
    return parsed;
}

std::optional<std::string> refuse_new_window_address(const host::Url& url) {
    if (scheme_is(url, "http") || scheme_is(url, "https"))
        return std::nullopt;
    // Only the scheme: the rest of a data: or javascript: address is the page's own text.
    return std::string(SCHEME_NOT_ALLOWED_PREFIX) + url.scheme();
}

namespace {

host::NavigationDecision refuse(const char* handler, const char* why) {
    host::print_to_stderr(std::string(handler) + ": " + why);
    return host::NavigationDecision::Refuse;
}

}  // namespace

host::NavigationDecision on_tab_navigation(const host::NavigationRequest& request) {
    // The scheme first: no odd host or escape may turn an application address into one that is
    // merely unreadable.
    if (request.scheme == APP_SCHEME)
        return refuse("on_tab_navigation", APP_ADDRESS_IN_TAB);
    if (!request.url)
        return refuse("on_tab_navigation", UNREADABLE_ADDRESS);
    return host::NavigationDecision::Allow;
}

host::NavigationDecision on_chrome_navigation(const host::NavigationRequest& request) {
    const auto& url = request.url;
    if (url && is_app_address(*url) && url->host() == APP_HOST && !url->port())
        return host::NavigationDecision::Allow;
    return refuse("on_chrome_navigation", CHROME_LEAVES_APP);
}

}  // namespace kiv
