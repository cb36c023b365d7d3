// The tray icon and its menu: a StatusNotifierItem of our own where a watcher runs on the
// session bus, else GTK's XEmbed status icon. Both report clicks and menu picks alike.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/backend.hpp"
#include "core/glib_owners.hpp"
#include "gtk/compat.hpp"
#include "gtk/status_notifier_item.hpp"
#include "host/tray.hpp"

namespace host::gtk {

class GtkBackend;

// What a native button event on the icon is for the host; nothing for triple clicks and for
// buttons beyond the third.
std::optional<TrayIconEvent> tray_icon_event(GdkEventType type, guint button);

// Whether the menu opens on this event: the release of the right button, and of the left one
// when the icon asks for it.
bool opens_tray_menu(const TrayIconEvent& event, bool menu_on_left_click);

class TrayIcon {
  public:
    static Result<std::unique_ptr<TrayIcon>> create(GtkBackend& backend,
                                                    const detail::TraySpec& spec);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

  private:
    struct ItemTarget {
        TrayIcon* tray;
        std::string id;
    };
    TrayIcon(GtkBackend& backend, const detail::TraySpec& spec);
    void build_menu(const Menu& menu);
    Status show_as_status_notifier(GDBusConnection* bus, const detail::TraySpec& spec);
    Status show_as_status_icon(const detail::TraySpec& spec);

    void popup_menu_at(int x, int y);

    static void on_item_activate(GtkMenuItem*, gpointer target);
    static gboolean on_status_button(GtkStatusIcon*, GdkEventButton* event, gpointer self);

    GtkBackend& backend_;
    std::string id_;
    bool menu_on_left_click_;
    glib::GRef<GtkWidget> menu_;
    std::vector<std::unique_ptr<ItemTarget>> items_;
    glib::GRef<GObject> icon_;  // the GtkStatusIcon
    std::unique_ptr<StatusNotifierItem> item_;
    std::pair<int, int> context_menu_at_;  // where a menu asked for over D-Bus opens
    std::vector<glib::SignalConnection> signals_;
};

}  // namespace host::gtk
