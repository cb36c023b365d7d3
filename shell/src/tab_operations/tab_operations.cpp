// The operations that change which tab is shown: each takes its decision from the registry,
// which announces it in the same hold of the tab lock, then carries it out through the host with
// that lock free. Sizes, web view creation and the chrome layout are asked for with it free.
#include "tab_operations/tab_operations.hpp"

#include <string_view>
#include <utility>

#include "base/error_texts.hpp"
#include "host/data.hpp"
#include "host/startup_trace.hpp"
#include "host/webview.hpp"
#include "main_window/layout.hpp"
#include "page_policy/download_handler.hpp"
#include "page_policy/failed_page.hpp"
#include "page_policy/view_addresses.hpp"
#include "tab_operations/page_handlers.hpp"
#include "theme/theme_probe.hpp"

namespace kiv {
namespace {

host::WebviewBuilder tab_webview_builder(const host::AppHandle& app, const std::string& id,
                                         const std::string& label, const host::Url& url) {
    host::WebviewBuilder builder = host::webview_builder(label, url);
    host::set_title_change_handler(builder, [app = host::clone_app_handle(app), id](
                                                const host::Webview& webview, std::string title) {
        on_tab_title_changed(app, id, webview, std::move(title));
    });
    host::set_page_load_handler(
        builder, [app = host::clone_app_handle(app), id](const host::Webview& webview,
                                                         const host::PageLoadEvent& event) {
            on_tab_page_load(app, id, webview, event);
        });
    host::set_new_window_handler(builder, new_window_handler(app));
    host::set_navigation_handler(builder, on_tab_navigation);
    host::set_download_handler(builder, download_handler(app));
    host::set_failed_page_handler(builder, on_failed_page);
    return builder;
}

void trace(std::string_view step) {
    if (host::tab_trace_on())
        host::trace_tab(std::string("create_tab: ") + std::string(step));
}

// The new tab's web view, in place below the chrome; its entry is recorded only once it stands.
Expected<TabEntry> open_tab_webview(const host::AppHandle& app, const std::string& address,
                                    const host::Url& url) {
    std::string id = host::format_uuid(host::new_random_uuid());
    std::string label = TAB_LABEL_PREFIX + id;

    auto window = host::find_window_by_label(app, MAIN_LABEL);
    if (!window)
        return fail(MAIN_WINDOW_NOT_FOUND);
    ViewBounds bounds = tab_view_bounds(KIV_TRY(main_window_logical_size(*window)));
    trace("the window's size read");
    KIV_TRY(host::add_child_webview(*window, tab_webview_builder(app, id, label, url),
                                    bounds.position, bounds.size));
    return TabEntry{
        .id = id, .title = NEW_TAB_TITLE, .url = address, .label = label, .loading = true};
}

void close_webview_of(const host::AppHandle& app, const std::string& label) {
    if (auto webview = host::find_webview_by_label(app, label)) {
        (void)host::hide_webview(*webview);
        (void)host::close_webview(*webview);
    }
}

}  // namespace

void switch_to_tab(TabManager& tabs, const Activation& activation, const std::string* closing) {
    const ViewSwitch& views = activation.views;
    // The shown view first: it covers the others before they go, so no request in between
    // leaves the content area empty.
    if (auto webview = host::find_webview_by_label(tabs.app_handle, views.show))
        (void)host::show_webview(*webview);
    for (const std::string& label : views.hide) {
        if (auto webview = host::find_webview_by_label(tabs.app_handle, label))
            (void)host::hide_webview(*webview);
    }
    if (closing)
        close_webview_of(tabs.app_handle, *closing);
    (void)layout_chrome_bar(tabs);
    // The chrome theme is asked of the newly shown page at once.
    probe_tab_theme(tabs.app_handle, views.show);
}

Expected<TabInfo> create_tab(TabManager& tabs, std::optional<std::string> url) {
    std::string address = std::move(url).value_or(tabs.config.app.home_url);
    const host::Url parsed = KIV_TRY(parse_tab_address(address));

    auto views = tabs.lock_views();
    trace("runs");
    TabEntry entry = KIV_TRY(open_tab_webview(tabs.app_handle, address, parsed));
    trace("web view made");
    const std::string label = entry.label;
    auto added = tabs.record_new_tab(std::move(entry));
    if (!added) {
        close_webview_of(tabs.app_handle, label);
        return fail(added.error());
    }
    trace("recorded and announced");
    switch_to_tab(tabs, *added);
    schedule_layout(tabs.app_handle);
    trace("shown, the layout asked for");
    return added->info;
}

Expected<TabInfo> activate_tab(TabManager& tabs, const std::string& id) {
    auto views = tabs.lock_views();
    const Activation activated = KIV_TRY(tabs.record_activation(id));
    switch_to_tab(tabs, activated);
    return activated.info;
}

Expected<std::optional<TabInfo>> close_tab(TabManager& tabs, const std::string& id) {
    auto views = tabs.lock_views();
    std::optional<TabEntry> replacement;
    Closing closing;
    for (;;) {
        closing = KIV_TRY(tabs.record_close(id, replacement));
        if (!closing.needs_replacement)
            break;
        // The last tab goes only once its home tab stands ready to take its place; when that
        // cannot be made, the tab stays.
        const host::Url home = KIV_TRY(parse_tab_address(tabs.config.app.home_url));
        replacement = KIV_TRY(open_tab_webview(tabs.app_handle, tabs.config.app.home_url, home));
    }
    // Only the view lock's holders add or remove tabs, so a replacement made is a replacement
    // used; the model would decline it only if that rule were broken.
    if (replacement && !closing.replacement)
        close_webview_of(tabs.app_handle, replacement->label);

    // The closed tab's view goes once the next one covers it.
    if (closing.replacement) {
        switch_to_tab(tabs, *closing.replacement, &closing.closed_label);
        schedule_layout(tabs.app_handle);
        return std::optional(closing.replacement->info);
    }
    if (!closing.next) {
        close_webview_of(tabs.app_handle, closing.closed_label);
        return std::optional<TabInfo>();
    }
    switch_to_tab(tabs, *closing.next, &closing.closed_label);
    return std::optional(closing.next->info);
}

}  // namespace kiv
