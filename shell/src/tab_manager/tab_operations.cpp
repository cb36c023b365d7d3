// The operations that change the tabs. None of them waits for the main thread while holding
// the tab lock: sizes, web view creation and the chrome layout are asked for with it free.
#include <algorithm>
#include <mutex>
#include <utility>

#include "host/data.hpp"
#include "host/webview.hpp"
#include "lib/error_texts.hpp"
#include "tab_manager/layout.hpp"
#include "tab_manager/page_handlers.hpp"
#include "tab_manager/tab_events.hpp"
#include "tab_manager/tab_manager.hpp"
#include "theme/theme_probe.hpp"

namespace kiv {
namespace {

// Wraps TAB_CREATION_FAILED in the same failure form as the other errors.
std::unexpected<std::string> create_tab_failed() {
    return fail(TAB_CREATION_FAILED);
}

host::WebviewBuilder tab_webview_builder(const host::AppHandle& app, const std::string& id,
                                         const std::string& label, const host::Url& url) {
    // Each handler owns its own clone of the application handle, and the page handlers take the
    // tab's id by value, so they outlive this call and report under that id.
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
    host::set_new_window_handler(
        builder, [app = host::clone_app_handle(app)](const host::Url& requested,
                                                     const host::NewWindowFeatures& features) {
            return on_new_window(app, requested, features);
        });
    return builder;
}

void emit_json(const host::AppHandle& app, const char* event,
               const nlohmann::ordered_json& payload) {
    (void)host::emit_event_to_all(app, event, host::serialize_json(payload));
}

}  // namespace

Expected<TabInfo> TabManager::create_tab(std::optional<std::string> url) {
    // With no address the configured home page is used. An address that does not parse fails
    // before an id is drawn or a view is made, with the parser's message after the invalid-URL
    // prefix.
    std::string address = url ? std::move(*url) : config.app.home_url;
    auto parsed = host::parse_url(address);
    if (!parsed)
        return fail(INVALID_URL_PREFIX + parsed.error());

    // The label is derived from the fresh id, so each web view's label is "tab-" followed by its
    // tab's id.
    std::string id = host::format_uuid(host::new_random_uuid());
    std::string label = TAB_LABEL_PREFIX + id;

    auto window = host::find_window_by_label(app_handle, MAIN_LABEL);
    if (!window)
        return fail(MAIN_WINDOW_NOT_FOUND);
    // A missing window or size fails before the view exists, so no half-made tab is left.
    auto size = main_window_logical_size(*window);
    if (!size)
        return fail(size.error());

    ViewBounds bounds = tab_view_bounds(*size);
    auto webview = host::add_child_webview(
        *window, tab_webview_builder(app_handle, id, label, *parsed), bounds.position, bounds.size);
    if (!webview)
        return host_failure(webview.error());

    {
        // The entry starts with the placeholder title and loading set. It is recorded and named
        // active in one hold, before the switch reads the list.
        std::lock_guard lock(tab_lock);
        tabs.push_back(TabEntry{
            .id = id, .title = NEW_TAB_TITLE, .url = address, .label = label, .loading = true});
        active_tab_id = id;
    }
    if (auto switched = switch_to_tab(id); !switched)
        return fail(switched.error());
    schedule_layout(app_handle);

    // The record announced and returned is whatever get_active_tab reads at this point.
    auto info = get_active_tab();
    if (!info)
        return create_tab_failed();
    (void)emit_tab_created(app_handle, *info);
    return *info;
}

Expected<void> TabManager::switch_to_tab(const std::string& id) {
    // The id and label pairs are copied under the lock, so the show and hide requests below run
    // with it free.
    std::vector<std::pair<std::string, std::string>> pairs;
    {
        std::lock_guard lock(tab_lock);
        if (!find_tab_index(tabs, id))
            return fail(TAB_NOT_FOUND);
        pairs = list_tab_id_labels(tabs);
    }
    for (const auto& [tab_id, label] : pairs) {
        auto webview = host::find_webview_by_label(app_handle, label);
        if (!webview)
            continue;
        (void)(tab_id == id ? host::show_webview(*webview) : host::hide_webview(*webview));
    }
    (void)layout_chrome_bar(*this);
    // The label is looked up again, so a tab closed during the switch gets no theme probe.
    if (auto label = tab_label(id))
        probe_tab_theme(host::clone_app_handle(app_handle), std::move(*label));
    {
        // A close that ran meanwhile may have taken the tab away. Naming it now would leave the
        // registry with no usable active tab while others stand, and nothing would repair that.
        std::lock_guard lock(tab_lock);
        if (find_tab_index(tabs, id))
            active_tab_id = id;
    }
    return {};
}

// Succeeds only if the tab still exists after the switch; "tab:activated" then carries the active
// tab's record as read back.
Expected<TabInfo> TabManager::activate_tab(const std::string& id) {
    if (auto switched = switch_to_tab(id); !switched)
        return fail(switched.error());
    auto info = get_active_tab();
    if (!info)
        return fail(TAB_NOT_FOUND);
    emit_json(app_handle, TAB_ACTIVATED_EVENT, write_tab_info_json(*info));
    return *info;
}

Expected<std::optional<TabInfo>> TabManager::close_tab(const std::string& id) {
    std::optional<std::string> next;
    {
        std::lock_guard lock(tab_lock);
        auto index = find_tab_index(tabs, id);
        if (!index)
            return fail(TAB_NOT_FOUND);
        TabEntry removed = std::move(tabs[*index]);
        tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(*index));
        std::size_t left = tabs.size();

        // Posted to the main thread and not awaited, so they are safe under the lock.
        if (auto webview = host::find_webview_by_label(app_handle, removed.label)) {
            (void)host::hide_webview(*webview);
            (void)host::close_webview(*webview);
        }

        // The next active tab is none when the list emptied, the unchanged active tab when another
        // one closed, and otherwise the neighbour: closing the active index 1 of three picks
        // min(1, 1), the tab that slid into index 1.
        if (left == 0) {
            active_tab_id.reset();
        } else if (active_tab_id && *active_tab_id != id) {
            next = *active_tab_id;
        } else if (active_tab_id) {
            // The tab that moved into the closed one's place, or the new last tab.
            next = tabs[std::min(*index, left - 1)].id;
            active_tab_id = next;
        }
    }
    // Emitted with the lock released, carrying only the id as a JSON string.
    emit_json(app_handle, TAB_CLOSED_EVENT, nlohmann::ordered_json(id));

    bool empty;
    {
        // Emptiness is checked again in a fresh hold, so a tab created meanwhile prevents a second
        // home tab.
        std::lock_guard lock(tab_lock);
        empty = tabs.empty();
    }
    if (empty) {
        // The emptied strip gets a home tab, which create_tab announces itself as "tab:created".
        auto created = create_tab(std::nullopt);
        if (!created)
            return fail(created.error());
        return std::optional<TabInfo>(std::move(*created));
    }
    // Nothing to activate: no tab was active before the close, or the strip emptied and was
    // refilled meanwhile.
    if (!next)
        return std::optional<TabInfo>();

    if (auto switched = switch_to_tab(*next); !switched)
        return fail(switched.error());
    auto info = get_active_tab();
    // The switched tab may be gone by now; the close still succeeds, with no tab to report.
    if (!info)
        return std::optional<TabInfo>();
    emit_json(app_handle, TAB_ACTIVATED_EVENT, write_tab_info_json(*info));
    return info;
}

Expected<std::vector<TabInfo>> TabManager::move_tab(const std::string& id,
                                                    std::uint64_t new_index) {
    {
        std::lock_guard lock(tab_lock);
        auto index = find_tab_index(tabs, id);
        if (!index)
            return fail(TAB_NOT_FOUND);
        if (tabs.size() == 1)
            return build_tab_infos(tabs, active_tab_id);

        // The index is the tab's final position; one past the end places it last.
        std::size_t target =
            static_cast<std::size_t>(std::min<std::uint64_t>(new_index, tabs.size() - 1));
        // Erasing and then inserting at the clamped target leaves the tab at that index: moving
        // index 0 to 2 among A, B, C, D gives B, C, A, D.
        if (target != *index) {
            TabEntry moving = std::move(tabs[*index]);
            tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(*index));
            tabs.insert(tabs.begin() + static_cast<std::ptrdiff_t>(target), std::move(moving));
        }
    }
    std::vector<TabInfo> infos;
    {
        std::lock_guard lock(tab_lock);
        // The strip is rebuilt in a second hold and announced after it is released, whole and in
        // its new order.
        infos = build_tab_infos(tabs, active_tab_id);
    }
    emit_json(app_handle, TAB_REORDERED_EVENT, write_tab_infos_json(infos));
    return infos;
}

}  // namespace kiv
