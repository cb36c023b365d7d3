// Which addresses a tab may show. A tab shows the hosted application and the web, never the
// application's own pages: under that origin a page holds every right of the chrome page.
#pragma once

#include <optional>
#include <string>

#include "host/data.hpp"
#include "host/webview.hpp"
#include "lib/expected.hpp"

namespace kiv {

// The application's scheme, whose pages are the embedded assets.
inline constexpr char APP_SCHEME[] = "kiv";

bool is_app_address(const host::Url& url);

// A tab's address parsed: "URL inválida: " with the reason when it is not an absolute URL or
// names the application's own pages.
Expected<host::Url> parse_tab_address(const std::string& address);

// Why a page's request for a new window may not become a tab, or nothing when it may: only web
// addresses (http, https) do.
std::optional<std::string> refuse_new_window_address(const host::Url& url);

// The navigation handler of every tab web view: refuses the application's own pages, with one
// line on standard error.
host::NavigationDecision on_tab_navigation(const host::Url& url);

}  // namespace kiv
