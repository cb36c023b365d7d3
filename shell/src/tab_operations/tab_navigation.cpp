// Navigation of the active tab's page. These act on the web view alone: the page handlers
// report the page's new title, address and load state.
#include "base/error_texts.hpp"
#include "host/data.hpp"
#include "host/webview.hpp"
#include "page_policy/view_addresses.hpp"
#include "tab_operations/tab_operations.hpp"

namespace kiv {
namespace {

// The request's host failure becomes the error text.
template <class Request>
Expected<void> with_active_webview(TabManager& tabs, Request request) {
    const std::string label = KIV_TRY(tabs.active_tab_label());
    auto webview = host::find_webview_by_label(tabs.app_handle, label);
    if (!webview)
        return fail(WEBVIEW_NOT_FOUND);
    KIV_TRY(request(*webview));
    return {};
}

}  // namespace

Expected<void> go_back(TabManager& tabs) {
    return with_active_webview(tabs, [](const host::Webview& webview) {
        return host::eval_script_in_webview(webview, "window.history.back()");
    });
}

Expected<void> go_forward(TabManager& tabs) {
    return with_active_webview(tabs, [](const host::Webview& webview) {
        return host::eval_script_in_webview(webview, "window.history.forward()");
    });
}

Expected<void> reload_tab(TabManager& tabs) {
    return with_active_webview(
        tabs, [](const host::Webview& webview) { return host::reload_webview(webview); });
}

Expected<void> go_home(TabManager& tabs) {
    return with_active_webview(tabs, [&tabs](const host::Webview& webview) -> Expected<void> {
        const host::Url home =
            KIV_TRY(parse_address(tabs.config.app.home_url, INVALID_HOME_URL_PREFIX));
        KIV_TRY(host::navigate_webview(webview, home));
        return {};
    });
}

}  // namespace kiv
