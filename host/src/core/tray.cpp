// Menus and tray icons: records built through the main thread, and the tray's menu picks and
// icon events handed to the program's handlers.
#include "core/app_core.hpp"

namespace host {

namespace detail {

// Handlers are looked up by the tray's id. An id that is unknown or already removed, or a handler
// that is unset, drops the event silently. The same holds for icon events below.
void notify_tray_menu_event(AppCore& core, const std::string& tray_id, const std::string& item_id) {
    auto handlers = core.tray(tray_id);
    if (handlers && handlers->on_menu_event)
        handlers->on_menu_event(handle_of(core), MenuEvent{item_id});
}

void notify_tray_icon_event(AppCore& core, const std::string& tray_id, const TrayIconEvent& event) {
    auto handlers = core.tray(tray_id);
    if (handlers && handlers->on_icon_event)
        handlers->on_icon_event(handle_of(core), event);
}

namespace {

// Checks that the application still exists, then asks the backend on the main thread to prepare
// the given kind of part. `value` is returned unchanged only when that succeeds. The value is
// moved into the lambda, while core is captured by reference.
template <class T>
Result<T> menu_part(const AppHandle& app, MenuPart part, T value) {
    if (!app)
        return host_error(ErrorKind::Failed, "the application is gone");
    AppCore& core = app.core(detail::host_key);
    return call_on_main<T>(core, [&core, part, value = std::move(value)]() -> Result<T> {
        HOST_TRY(core.backend->prepare_menu_part(part));
        return value;
    });
}

}  // namespace

}  // namespace detail

// The item record holds the id, text, enabled flag and optional accelerator as given. Only the
// backend's preparation step can make this fail.
Result<MenuItem> create_menu_item(const AppHandle& app, std::string id, std::string text,
                                  bool enabled, std::optional<std::string> accelerator) {
    return detail::menu_part(
        app, detail::MenuPart::Item,
        MenuItem{std::move(id), std::move(text), enabled, std::move(accelerator)});
}

Result<MenuSeparator> create_menu_separator(const AppHandle& app) {
    return detail::menu_part(app, detail::MenuPart::Separator, MenuSeparator{});
}

Result<Menu> create_menu(const AppHandle& app, std::vector<MenuEntry> entries) {
    return detail::menu_part(app, detail::MenuPart::Menu, Menu{std::move(entries)});
}

Result<TrayIcon> create_tray_icon(const AppHandle& app, TrayIconBuilder builder) {
    if (!app)
        return host_error(ErrorKind::Failed, "the application is gone");
    detail::AppCore& core = app.core(detail::host_key);
    return detail::call_on_main<TrayIcon>(
        core, [&core, builder = std::move(builder)]() -> Result<TrayIcon> {
            // The handlers are registered before the backend creates the icon, so the id exists
            // for the spec. When the backend fails, the registration is removed again, so no
            // handlers stay behind for an icon that does not exist.
            std::string id = core.add_tray({builder.on_menu_event, builder.on_icon_event});
            detail::TraySpec spec{id, builder.icon, builder.menu, builder.tooltip,
                                  builder.menu_on_left_click};
            if (Status ok = core.backend->create_tray_icon(spec); !ok) {
                core.remove_tray(id);
                return std::unexpected(ok.error());
            }
            return TrayIcon{std::move(id)};
        });
}

}  // namespace host
