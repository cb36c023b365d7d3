// A tray icon as a StatusNotifierItem of our own on the session bus, with its menu exported over
// com.canonical.dbusmenu. Needs GIO and libdbusmenu-glib only, no display.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include "core/glib_owners.hpp"
#include "host/error.hpp"
#include "host/tray.hpp"

namespace host::gtk {

inline constexpr char STATUS_NOTIFIER_WATCHER[] = "org.kde.StatusNotifierWatcher";

// The pixels of an icon as the item's IconPixmap carries them: ARGB32 in network byte order,
// from the host's RGBA. Empty when the pixels do not fill width x height x 4 bytes.
std::vector<std::uint8_t> argb_pixmap(const IconImage& icon);

// A menu text as dbusmenu shows it: an underscore marks an access key there, so a literal one
// is doubled.
std::string dbusmenu_label(const std::string& text);

// Whether a StatusNotifierWatcher owns its name on `bus` now.
bool status_notifier_watcher_present(GDBusConnection* bus);

class StatusNotifierItem {
  public:
    struct Spec {
        std::string id;     // the item's Id
        std::string title;  // its Title and the title of its ToolTip
        std::optional<IconImage> icon;
        Menu menu;
    };
    struct Handlers {
        // A click that the tray host reports: Activate (left), SecondaryActivate (middle),
        // ContextMenu (right), each as a press followed by a release.
        std::function<void(const TrayIconEvent&)> on_icon_event;
        // The host asks the item to show its menu itself, at this point of the screen (a host
        // that does not read Menu).
        std::function<void(int x, int y)> on_context_menu;
        std::function<void(const std::string& item_id)> on_menu_item;
    };

    // Exports the item and its menu on `bus` and registers it with the watcher, now and every
    // time a watcher takes the name again (a restarted tray host).
    static Result<std::unique_ptr<StatusNotifierItem>> create(GDBusConnection* bus, Spec spec,
                                                              Handlers handlers);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    const std::string& object_path() const { return path_; }
    const std::string& menu_path() const { return menu_path_; }

  private:
    struct ItemTarget {
        StatusNotifierItem* item;
        std::string id;
    };
    StatusNotifierItem(GDBusConnection* bus, Spec spec, Handlers handlers);
    Status export_item();
    void export_menu();
    void register_with_watcher();
    GVariant* property(const gchar* name) const;
    void call_method(const gchar* name, GVariant* parameters, GDBusMethodInvocation* invocation);

    static void on_method_call(GDBusConnection*, const gchar* sender, const gchar* path,
                               const gchar* interface, const gchar* method, GVariant* parameters,
                               GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* on_get_property(GDBusConnection*, const gchar* sender, const gchar* path,
                                     const gchar* interface, const gchar* name, GError** error,
                                     gpointer self);
    static void on_watcher_appeared(GDBusConnection*, const gchar* name, const gchar* owner,
                                    gpointer self);
    static void on_menu_item_activated(DbusmenuMenuitem*, guint timestamp, gpointer target);

    glib::GRef<GDBusConnection> bus_;
    Spec spec_;
    Handlers handlers_;
    std::vector<std::uint8_t> pixmap_;
    std::string path_;
    std::string menu_path_;
    guint registration_ = 0;
    guint watch_ = 0;
    glib::GRef<DbusmenuMenuitem> menu_root_;
    glib::GRef<DbusmenuServer> menu_server_;
    std::vector<std::unique_ptr<ItemTarget>> items_;
    std::vector<glib::SignalConnection> signals_;
    glib::GRef<GCancellable> cancellable_;
};

}  // namespace host::gtk
