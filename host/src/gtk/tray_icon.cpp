// Tray icons. Which protocol to speak is decided once, by asking the session bus for a
// StatusNotifierWatcher -- without starting a bus when there is none; a watcher that restarts
// later gets the item again, but one that appears only later finds the XEmbed icon.
#include "gtk/tray_icon.hpp"

#include "gtk/gtk_backend.hpp"
#include "gtk/icon_pixbuf.hpp"
#include "gtk/session_bus.hpp"
#include "host/app.hpp"

namespace host::gtk {

namespace {

// GDK numbers buttons 1, 2 and 3. Any other button, such as 8, gives nullopt, and the callers then
// ignore the event.
std::optional<MouseButton> mouse_button(guint button) {
    switch (button) {
        case GDK_BUTTON_PRIMARY:
            return MouseButton::Left;
        case GDK_BUTTON_MIDDLE:
            return MouseButton::Middle;
        case GDK_BUTTON_SECONDARY:
            return MouseButton::Right;
        default:
            return std::nullopt;
    }
}

// The session bus where a StatusNotifierWatcher owns its name; null otherwise.
glib::GRef<GDBusConnection> bus_with_watcher() {
    if (!session_bus_known())
        return {};
    // Without a bus there is no tray host to ask, and nothing to tell.
    auto bus =
        glib::GRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus)
        return {};
    // A bus without a watcher is dropped, which sends TrayIcon::create to the XEmbed status icon.
    return status_notifier_watcher_present(bus.get()) ? bus : glib::GRef<GDBusConnection>();
}

}  // namespace

std::optional<TrayIconEvent> tray_icon_event(GdkEventType type, guint button) {
    const auto which = mouse_button(button);
    if (!which)
        return std::nullopt;
    switch (type) {
        case GDK_BUTTON_PRESS:
            return TrayIconEvent{TrayIconEvent::Kind::Click, *which, MouseButtonState::Down};
        // On a double click GDK delivers the second press both as a plain press and as a 2-button
        // press. The host therefore sees Click Down, then DoubleClick Down, then Click Up.
        case GDK_2BUTTON_PRESS:
            return TrayIconEvent{TrayIconEvent::Kind::DoubleClick, *which, MouseButtonState::Down};
        case GDK_BUTTON_RELEASE:
            return TrayIconEvent{TrayIconEvent::Kind::Click, *which, MouseButtonState::Up};
        default:
            return std::nullopt;
    }
}

// A right release opens the menu. A left release opens it only with menu_on_left_click. Presses
// and DoubleClick events never open it.
bool opens_tray_menu(const TrayIconEvent& event, bool menu_on_left_click) {
    if (event.kind != TrayIconEvent::Kind::Click || event.button_state != MouseButtonState::Up)
        return false;
    return event.button == MouseButton::Right ||
           (event.button == MouseButton::Left && menu_on_left_click);
}

TrayIcon::TrayIcon(GtkBackend& backend, const detail::TraySpec& spec)
    : backend_(backend), id_(spec.id), menu_on_left_click_(spec.menu_on_left_click) {}

// item_ goes first, so that no D-Bus handler can reach the menu or this object while they are torn
// down.
TrayIcon::~TrayIcon() {
    item_.reset();
    signals_.clear();
    if (icon_ && GTK_IS_STATUS_ICON(icon_.get())) {
        KIV_DEPRECATED_BEGIN
        gtk_status_icon_set_visible(GTK_STATUS_ICON(icon_.get()), FALSE);
        KIV_DEPRECATED_END
    }
    if (menu_)
        gtk_widget_destroy(menu_.get());
}

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(GtkBackend& backend,
                                                   const detail::TraySpec& spec) {
    auto tray = std::unique_ptr<TrayIcon>(new TrayIcon(backend, spec));
    // The menu is built on both paths, because the StatusNotifierItem path pops it up too, for
    // hosts that call ContextMenu.
    tray->build_menu(spec.menu.value_or(Menu{}));
    const auto bus = bus_with_watcher();
    HOST_TRY(bus ? tray->show_as_status_notifier(bus.get(), spec)
                 : tray->show_as_status_icon(spec));
    return tray;
}

void TrayIcon::build_menu(const Menu& menu) {
    menu_ = glib::GRef<GtkWidget>::share(gtk_menu_new());
    for (const auto& entry : menu.entries) {
        GtkWidget* widget = nullptr;
        if (const auto* item = std::get_if<MenuItem>(&entry)) {
            widget = gtk_menu_item_new_with_label(item->text.c_str());
            gtk_widget_set_sensitive(widget, item->enabled);
            items_.push_back(std::make_unique<ItemTarget>(ItemTarget{this, item->id}));
            signals_.emplace_back(widget, "activate", G_CALLBACK(on_item_activate),
                                  items_.back().get());
        } else {
            widget = gtk_separator_menu_item_new();
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), widget);
    }
    gtk_widget_show_all(menu_.get());
}

Status TrayIcon::show_as_status_notifier(GDBusConnection* bus, const detail::TraySpec& spec) {
    // The handlers capture this. They cannot outlive it, because item_ belongs to this object and
    // is reset first in the destructor.
    StatusNotifierItem::Handlers handlers{
        .on_icon_event =
            [this](const TrayIconEvent& event) {
                detail::notify_tray_icon_event(backend_.core(), id_, event);
            },
        .on_context_menu = [this](int x, int y) { popup_menu_at(x, y); },
        .on_menu_item =
            [this](const std::string& item_id) {
                detail::notify_tray_menu_event(backend_.core(), id_, item_id);
            },
    };
    const char* program = g_get_prgname();
    item_ = HOST_TRY(
        StatusNotifierItem::create(bus,
                                   {program ? std::string(program) + "-" + spec.id : spec.id,
                                    spec.tooltip, spec.icon, spec.menu.value_or(Menu{})},
                                   std::move(handlers)));
    return {};
}

Status TrayIcon::show_as_status_icon(const detail::TraySpec& spec) {
    KIV_DEPRECATED_BEGIN
    auto owned = glib::GRef<GtkStatusIcon>::adopt(gtk_status_icon_new());
    GtkStatusIcon* status = owned.get();
    if (spec.icon) {
        auto pixbuf = icon_pixbuf(*spec.icon);
        // This returns before the icon is shown or any signal is connected, so a failed create
        // leaves nothing visible.
        if (!pixbuf)
            return host_error(ErrorKind::Failed, "the tray icon's pixels do not fill its size");
        gtk_status_icon_set_from_pixbuf(status, pixbuf.get());
    }
    gtk_status_icon_set_tooltip_text(status, spec.tooltip.c_str());
    gtk_status_icon_set_title(status, spec.tooltip.c_str());
    gtk_status_icon_set_visible(status, TRUE);
    KIV_DEPRECATED_END
    icon_ = glib::GRef<GObject>::share(G_OBJECT(status));
    // Both events share one handler, which tells them apart by event->type.
    signals_.emplace_back(status, "button-press-event", G_CALLBACK(on_status_button), this);
    signals_.emplace_back(status, "button-release-event", G_CALLBACK(on_status_button), this);
    return {};
}

void TrayIcon::popup_menu_at(int x, int y) {
    // A menu asked for over D-Bus has no event of ours to anchor it, which the newer popup
    // calls need; the older one takes a place on the screen.
    context_menu_at_ = {x, y};
    KIV_DEPRECATED_BEGIN
    gtk_menu_popup(
        GTK_MENU(menu_.get()), nullptr, nullptr,
        [](GtkMenu*, gint* menu_x, gint* menu_y, gboolean* push_in, gpointer self) {
            // The position callback runs during the popup and reads the point stored just above.
            // push_in asks GTK to keep the menu on screen.
            const auto [at_x, at_y] = static_cast<TrayIcon*>(self)->context_menu_at_;
            *menu_x = at_x;
            *menu_y = at_y;
            *push_in = TRUE;
        },
        this, 0, gtk_get_current_event_time());
    KIV_DEPRECATED_END
}

void TrayIcon::on_item_activate(GtkMenuItem*, gpointer target) {
    auto* item = static_cast<ItemTarget*>(target);
    detail::notify_tray_menu_event(item->tray->backend_.core(), item->tray->id_, item->id);
}

// The icon event is reported before any menu opens. Recognised buttons return TRUE to stop further
// handling; others return FALSE.
gboolean TrayIcon::on_status_button(GtkStatusIcon* status, GdkEventButton* event, gpointer self) {
    auto* tray = static_cast<TrayIcon*>(self);
    const auto icon_event = tray_icon_event(event->type, event->button);
    if (!icon_event)
        return FALSE;
    detail::notify_tray_icon_event(tray->backend_.core(), tray->id_, *icon_event);
    if (opens_tray_menu(*icon_event, tray->menu_on_left_click_)) {
        KIV_DEPRECATED_BEGIN
        gtk_menu_popup(GTK_MENU(tray->menu_.get()), nullptr, nullptr, gtk_status_icon_position_menu,
                       status, event->button, event->time);
        KIV_DEPRECATED_END
    }
    return TRUE;
}

}  // namespace host::gtk
