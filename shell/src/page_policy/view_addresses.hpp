// Which addresses the views may show. A tab shows the hosted application and the web, never the
// application's own pages: under that origin a page holds every right of the chrome page. The
// chrome's own view shows nothing but those pages.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "host/data.hpp"
#include "host/webview.hpp"

namespace kiv {

// The application's origin, whose pages are the embedded assets.
inline constexpr char APP_SCHEME[] = "kiv";
inline constexpr char APP_HOST[] = "localhost";

// Of the application's scheme, whatever host or port it names.
bool is_app_address(const host::Url& url);

// The text parsed as an absolute URL, or the prefix followed by the parser's message: the one
// way the tabs read an address.
Expected<host::Url> parse_address(std::string_view text, std::string_view error_prefix);

// A tab's address parsed: "URL inválida: " with the reason when it is not an absolute URL or
// names the application's own pages.
Expected<host::Url> parse_tab_address(const std::string& address);

// Why a page's request for a new window may not become a tab, or nothing when it may: only web
// addresses (http, https) do.
std::optional<std::string> refuse_new_window_address(const host::Url& url);

// The navigation handler of every tab web view: refuses every address of the application's
// scheme, whether or not the rest of it parses, and every address that does not parse, each
// with one line on standard error.
host::NavigationDecision on_tab_navigation(const host::NavigationRequest& request);

// The navigation handler of the chrome's own web view: it stays on the application's origin,
// whatever a dropped link, a script or a redirect asks; anything else is refused with one line
// on standard error.
host::NavigationDecision on_chrome_navigation(const host::NavigationRequest& request);

}  // namespace kiv
