// The operations that change the tabs: each takes its decision from the model in one hold of
// the tab lock, then carries it out through the host with that lock free. Sizes, web view
// creation and the chrome layout are asked for with the tab lock free.
#include <mutex>
#include <utility>

#include "base/error_texts.hpp"
#include "host/data.hpp"
#include "host/startup_trace.hpp"
#include "host/webview.hpp"
#include "main_window/layout.hpp"
#include "page_policy/download_handler.hpp"
#include "page_policy/failed_page.hpp"
#include "page_policy/view_addresses.hpp"
#include "tab_manager/tab_events.hpp"
#include "tab_manager/tab_manager.hpp"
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

void emit_json(const host::AppHandle& app, const char* event,
               const nlohmann::ordered_json& payload) {
    (void)host::emit_event_to_all(app, event, host::serialize_json(payload));
}

void trace(std::string_view step) {
    if (host::tab_trace_on())
        host::trace_tab(std::string("create_tab: ") + std::string(step));
}

}  // namespace

Expected<TabEntry> TabManager::open_tab_webview(const std::string& address, const host::Url& url) {
    std::string id = host::format_uuid(host::new_random_uuid());
    std::string label = TAB_LABEL_PREFIX + id;

    auto window = host::find_window_by_label(app_handle, MAIN_LABEL);
    if (!window)
        return fail(MAIN_WINDOW_NOT_FOUND);
    ViewBounds bounds = tab_view_bounds(KIV_TRY(main_window_logical_size(*window)));
    trace("the window's size read");
    KIV_TRY(host::add_child_webview(*window, tab_webview_builder(app_handle, id, label, url),
                                    bounds.position, bounds.size));
    return TabEntry{
        .id = id, .title = NEW_TAB_TITLE, .url = address, .label = label, .loading = true};
}

void TabManager::show_only(const ViewSwitch& views, const std::string* closing) {
    // The shown view first: it covers the others before they go, so no request in between
    // leaves the content area empty. Missing web views are skipped and the failure of one
    // request leaves the others to run.
    if (auto webview = host::find_webview_by_label(app_handle, views.show))
        (void)host::show_webview(*webview);
    for (const std::string& label : views.hide) {
        if (auto webview = host::find_webview_by_label(app_handle, label))
            (void)host::hide_webview(*webview);
    }
    if (closing)
        close_webview_of(*closing);
    (void)layout_chrome_bar(*this);
    // The chrome theme is asked of the newly shown page at once.
    probe_tab_theme(app_handle, views.show);
}

void TabManager::close_webview_of(const std::string& label) {
    if (auto webview = host::find_webview_by_label(app_handle, label)) {
        (void)host::hide_webview(*webview);
        (void)host::close_webview(*webview);
    }
}

Expected<TabInfo> TabManager::create_tab(std::optional<std::string> url) {
    std::string address = std::move(url).value_or(config.app.home_url);
    const host::Url parsed = KIV_TRY(parse_tab_address(address));

    std::lock_guard views(view_lock_);
    trace("runs");
    TabEntry entry = KIV_TRY(open_tab_webview(address, parsed));
    trace("web view made");
    const std::string label = entry.label;
    Expected<Activation> added;
    {
        std::lock_guard lock(tab_lock_);
        added = model_.add(std::move(entry));
        if (added)
            (void)emit_tab_created(app_handle, added->info);
    }
    if (!added) {
        close_webview_of(label);
        return fail(added.error());
    }
    trace("recorded and announced");
    show_only(added->views);
    schedule_layout(app_handle);
    trace("shown, the layout asked for");
    return added->info;
}

Expected<TabInfo> TabManager::activate_tab(const std::string& id) {
    std::lock_guard views(view_lock_);
    Expected<Activation> activated;
    {
        std::lock_guard lock(tab_lock_);
        activated = model_.activate(id);
        if (activated)
            emit_json(app_handle, TAB_ACTIVATED_EVENT, write_tab_info_json(activated->info));
    }
    if (!activated)
        return fail(activated.error());
    show_only(activated->views);
    return activated->info;
}

Expected<std::optional<TabInfo>> TabManager::close_tab(const std::string& id) {
    std::lock_guard views(view_lock_);
    std::optional<TabEntry> replacement;
    Expected<Closing> closing;
    for (;;) {
        {
            std::lock_guard lock(tab_lock_);
            closing = model_.close(id, replacement);
            if (closing && !closing->needs_replacement) {
                emit_json(app_handle, TAB_CLOSED_EVENT, nlohmann::ordered_json(id));
                if (closing->replacement)
                    (void)emit_tab_created(app_handle, closing->replacement->info);
                else if (closing->next)
                    emit_json(app_handle, TAB_ACTIVATED_EVENT,
                              write_tab_info_json(closing->next->info));
            }
        }
        if (!closing)
            return fail(closing.error());
        if (!closing->needs_replacement)
            break;
        // The last tab goes only once its home tab stands ready to take its place; when that
        // cannot be made, the tab stays.
        const host::Url home = KIV_TRY(parse_tab_address(config.app.home_url));
        replacement = KIV_TRY(open_tab_webview(config.app.home_url, home));
    }
    // Only the view lock's holders add or remove tabs, so a replacement made is a replacement
    // used; the model would decline it only if that rule were broken.
    if (replacement && !closing->replacement)
        close_webview_of(replacement->label);

    // The closed tab's view goes once the next one covers it.
    if (closing->replacement) {
        show_only(closing->replacement->views, &closing->closed_label);
        schedule_layout(app_handle);
        return std::optional(closing->replacement->info);
    }
    if (!closing->next) {
        close_webview_of(closing->closed_label);
        return std::optional<TabInfo>();
    }
    show_only(closing->next->views, &closing->closed_label);
    return std::optional(closing->next->info);
}

Expected<std::vector<TabInfo>> TabManager::move_tab(const std::string& id,
                                                    std::uint64_t new_index) {
    std::lock_guard lock(tab_lock_);
    Reordering moved = KIV_TRY(model_.move(id, new_index));
    // Announced in the same hold, so no other change can reach the chrome page between the
    // move and the list it replaces its own with.
    if (moved.announce)
        emit_json(app_handle, TAB_REORDERED_EVENT, write_tab_infos_json(moved.infos));
    return std::move(moved.infos);
}

}  // namespace kiv
