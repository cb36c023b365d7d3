// Tray icons. The StatusNotifierItem protocol as libayatana-appindicator speaks it has no click
// of its own (the host only opens the menu), so clicks reach the icon handler only through the
// XEmbed status icon. Which one to use is decided once, by asking the session bus for a watcher
// -- without starting a bus when there is none.
#include "gtk/tray_icon.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include "gtk/gtk_backend.hpp"
#include "gtk/icon_pixbuf.hpp"
#include "host/app.hpp"

namespace host::gtk {

namespace {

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

// GLib would otherwise autolaunch a bus through dbus-launch just to ask.
bool session_bus_known() {
    if (const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return true;
    const std::string bus = std::string(g_get_user_runtime_dir()) + "/bus";
    return g_file_test(bus.c_str(), G_FILE_TEST_EXISTS);
}

bool status_notifier_watcher_present() {
    if (!session_bus_known())
        return false;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

}  // namespace

std::optional<TrayIconEvent> tray_icon_event(GdkEventType type, guint button) {
    const auto which = mouse_button(button);
    if (!which)
        return std::nullopt;
    switch (type) {
        case GDK_BUTTON_PRESS:
            return TrayIconEvent{TrayIconEvent::Kind::Click, *which, MouseButtonState::Down};
        case GDK_2BUTTON_PRESS:
            return TrayIconEvent{TrayIconEvent::Kind::DoubleClick, *which, MouseButtonState::Down};
        case GDK_BUTTON_RELEASE:
            return TrayIconEvent{TrayIconEvent::Kind::Click, *which, MouseButtonState::Up};
        default:
            return std::nullopt;
    }
}

bool opens_tray_menu(const TrayIconEvent& event, bool menu_on_left_click) {
    if (event.kind != TrayIconEvent::Kind::Click || event.button_state != MouseButtonState::Up)
        return false;
    return event.button == MouseButton::Right ||
           (event.button == MouseButton::Left && menu_on_left_click);
}

TrayIcon::TrayIcon(GtkBackend& backend, const detail::TraySpec& spec)
    : backend_(backend), id_(spec.id), menu_on_left_click_(spec.menu_on_left_click) {}

TrayIcon::~TrayIcon() {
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
    tray->build_menu(spec.menu.value_or(Menu{}));
    Status shown = status_notifier_watcher_present() ? tray->show_as_indicator(spec)
                                                     : tray->show_as_status_icon(spec);
    if (!shown)
        return std::unexpected(shown.error());
    return tray;
}

void TrayIcon::build_menu(const Menu& menu) {
    menu_ = GRef<GtkWidget>::share(gtk_menu_new());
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

Status TrayIcon::show_as_indicator(const detail::TraySpec& spec) {
    // An indicator takes its icon by name from a folder, so the pixels go to a file first.
    const std::string folder = std::string(g_get_user_cache_dir()) + "/" +
                               (g_get_prgname() ? g_get_prgname() : "kiv") + "/tray";
    const std::string name = "kiv-" + spec.id;
    if (spec.icon) {
        auto pixbuf = icon_pixbuf(*spec.icon);
        if (!pixbuf)
            return host_error(ErrorKind::Failed, "the tray icon's pixels do not fill its size");
        g_mkdir_with_parents(folder.c_str(), 0700);
        GError* error = nullptr;
        const std::string file = folder + "/" + name + ".png";
        if (!gdk_pixbuf_save(pixbuf.get(), file.c_str(), "png", &error, nullptr)) {
            std::string text =
                std::string("cannot write the tray icon: ") + (error ? error->message : "");
            g_clear_error(&error);
            return host_error(ErrorKind::Io, std::move(text));
        }
    }
    AppIndicator* indicator = app_indicator_new_with_path(
        name.c_str(), name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder.c_str());
    icon_ = GRef<GObject>::adopt(G_OBJECT(indicator));
    app_indicator_set_title(indicator, spec.tooltip.c_str());
    app_indicator_set_menu(indicator, GTK_MENU(menu_.get()));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    return {};
}

Status TrayIcon::show_as_status_icon(const detail::TraySpec& spec) {
    KIV_DEPRECATED_BEGIN
    GtkStatusIcon* status = gtk_status_icon_new();
    if (spec.icon) {
        auto pixbuf = icon_pixbuf(*spec.icon);
        if (!pixbuf) {
            g_object_unref(status);
            return host_error(ErrorKind::Failed, "the tray icon's pixels do not fill its size");
        }
        gtk_status_icon_set_from_pixbuf(status, pixbuf.get());
    }
    gtk_status_icon_set_tooltip_text(status, spec.tooltip.c_str());
    gtk_status_icon_set_title(status, spec.tooltip.c_str());
    gtk_status_icon_set_visible(status, TRUE);
    KIV_DEPRECATED_END
    icon_ = GRef<GObject>::adopt(G_OBJECT(status));
    signals_.emplace_back(status, "button-press-event", G_CALLBACK(on_status_button), this);
    signals_.emplace_back(status, "button-release-event", G_CALLBACK(on_status_button), this);
    return {};
}

void TrayIcon::on_item_activate(GtkMenuItem*, gpointer target) {
    auto* item = static_cast<ItemTarget*>(target);
    detail::notify_tray_menu_event(item->tray->backend_.core(), item->tray->id_, item->id);
}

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
