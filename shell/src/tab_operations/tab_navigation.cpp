// Navigation of the active tab's page. These act on the web view alone: the page handlers
// report the page's new title, address and load state.
#include "base/error_texts.hpp"
#include "host/data.hpp"
#include "host/webview.hpp"
#include "tab_manager/tab_manager.hpp"

namespace kiv {
namespace {

template <class Request>
Expected<void> with_active_webview(TabManager& manager, Request request) {
    auto label = manager.active_tab_label();
    if (!label)
        return fail(label.error());
    auto webview = host::find_webview_by_label(manager.app_handle, *label);
    if (!webview)
        return fail(WEBVIEW_NOT_FOUND);
    return request(*webview);
}

Expected<void> from_status(const host::Status& status) {
    if (!status)
        return host_failure(status.error());
    return {};
}

}  // namespace

Expected<void> TabManager::go_back() {
    return with_active_webview(*this, [](const host::Webview& webview) {
        return from_status(host::eval_script_in_webview(webview, "window.history.back()"));
    });
}

Expected<void> TabManager::go_forward() {
    return with_active_webview(*this, [](const host::Webview& webview) {
        return from_status(host::eval_script_in_webview(webview, "window.history.forward()"));
    });
}

Expected<void> TabManager::reload_tab() {
    return with_active_webview(*this, [](const host::Webview& webview) {
        return from_status(host::reload_webview(webview));
    });
}

Expected<void> TabManager::go_home() {
    return with_active_webview(*this, [this](const host::Webview& webview) -> Expected<void> {
        auto home = host::parse_url(config.app.home_url);
        if (!home)
            return fail(INVALID_HOME_URL_PREFIX + home.error());
        return from_status(host::navigate_webview(webview, *home));
    });
}

}  // namespace kiv
