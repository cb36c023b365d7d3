// The StatusNotifierItem interface as the tray hosts of current desktops read it: properties are
// fixed for the item's life (so no New* signal is ever sent), clicks come in as method calls, and
// the menu lives on its own object path, served by libdbusmenu-glib. The item registers by its
// object path, which the watcher pairs with our unique bus name.
#include "gtk/status_notifier_item.hpp"

#include <libdbusmenu-glib/client.h>

#include "host/process.hpp"

namespace host::gtk {

namespace {

// export_item looks up the interface in ITEM_XML by this name, so the two must match; if they
// don't, item_interface returns null and no item can be exported.
constexpr char ITEM_INTERFACE[] = "org.kde.StatusNotifierItem";
// The first item of a process takes this path. A further item takes ITEM_PATH/<id as a path
// element>. Its menu always lives at the item's path plus "/Menu".
constexpr char ITEM_PATH[] = "/StatusNotifierItem";
// The object on which RegisterStatusNotifierItem is called, under the watcher's well-known name.
constexpr char WATCHER_PATH[] = "/StatusNotifierWatcher";

// property() answers every name that is not matched with an empty string. So a property added here
// with any type other than s needs its own branch there.
constexpr char ITEM_XML[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// The static node is never freed, so the interface pointer stays valid for as long as any
// registration uses it. A parse failure gives null here, and export_item reports it.
GDBusInterfaceInfo* item_interface() {
    // Parsed once and kept for the process: the text is ours, so it always parses.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(ITEM_XML, nullptr);
    return node ? g_dbus_node_info_lookup_interface(node, ITEM_INTERFACE) : nullptr;
}

// An object path element from any text: letters, digits and underscores only.
std::string path_element(const std::string& text) {
    // Each byte outside ASCII letters and digits becomes one underscore. For example, "my.app-2"
    // gives "my_app_2", and a two-byte UTF-8 letter gives "__".
    std::string element;
    for (const char c : text) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        element += plain ? c : '_';
    }
    // An empty id gives "_", because ITEM_PATH followed by a bare "/" is not a valid object path.
    return element.empty() ? std::string("_") : element;
}

// An a(iiay) array with a single (width, height, pixels) entry when there is an icon and converted
// pixels, else an empty array.
GVariant* pixmaps(const std::optional<IconImage>& icon, const std::vector<std::uint8_t>& argb) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    if (icon && !argb.empty()) {
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(),
                                                    sizeof(std::uint8_t));
        g_variant_builder_add(&builder, "(ii@ay)", static_cast<gint32>(icon->width),
                              static_cast<gint32>(icon->height), bytes);
    }
    return g_variant_builder_end(&builder);
}

// An empty a(iiay), so that overlay, attention and tooltip icons show nothing.
GVariant* no_pixmaps() {
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

TrayIconEvent click(MouseButton button, MouseButtonState state) {
    return TrayIconEvent{TrayIconEvent::Kind::Click, button, state};
}

// This is passed no user data and so never touches the item, which may be destroyed before the
// reply arrives.
void on_registered(GObject* source, GAsyncResult* result, gpointer) {
    glib::ErrorSlot error;
    const glib::Owned<GVariant> reply(
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
    if (reply)
        return;
    // A cancelled call belongs to an item that is gone; nobody needs to hear of it.
    if (!g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
        print_to_stderr("tray: the status notifier watcher refused the icon: " + error.message(""));
}

}  // namespace

std::vector<std::uint8_t> argb_pixmap(const IconImage& icon) {
    // The product is taken in size_t. An icon that is 0 pixels wide or high gives an empty result,
    // as does one whose rgba length is not exactly width x height x 4.
    const std::size_t pixels = std::size_t{icon.width} * icon.height;
    if (pixels == 0 || icon.rgba.size() != pixels * 4)
        return {};
    std::vector<std::uint8_t> argb(pixels * 4);
    // Each pixel moves from R,G,B,A to A,R,G,B. For example, the bytes 255,0,0,128 become
    // 128,255,0,0.
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* rgba = &icon.rgba[i * 4];
        argb[i * 4] = rgba[3];
        argb[i * 4 + 1] = rgba[0];
        argb[i * 4 + 2] = rgba[1];
        argb[i * 4 + 3] = rgba[2];
    }
    return argb;
}

// For example, "Save_as" becomes "Save__as", and a text without underscores comes back unchanged.
std::string dbusmenu_label(const std::string& text) {
    std::string label;
    for (const char c : text) {
        label += c;
        if (c == '_')
            label += '_';
    }
    return label;
}

// This blocks the caller for up to 1000 ms. A timeout, an error or a missing reply all count as no
// watcher.
bool status_notifier_watcher_present(GDBusConnection* bus) {
    // An unanswered question means no watcher, whatever the reason.
    const glib::Owned<GVariant> reply(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", STATUS_NOTIFIER_WATCHER), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr));
    if (!reply)
        return false;
    gboolean owned = FALSE;
    g_variant_get(reply.get(), "(b)", &owned);
    return owned != FALSE;
}

// The icon is converted once here, so reads of IconPixmap reuse pixmap_. create rejects an icon
// whose conversion came out empty.
StatusNotifierItem::StatusNotifierItem(GDBusConnection* bus, Spec spec, Handlers handlers)
    : bus_(glib::GRef<GDBusConnection>::share(bus)),
      spec_(std::move(spec)),
      handlers_(std::move(handlers)),
      cancellable_(glib::GRef<GCancellable>::adopt(g_cancellable_new())) {
    if (spec_.icon)
        pixmap_ = argb_pixmap(*spec_.icon);
}

// The order matters. Stopping the watch ends new registrations, cancelling drops a pending one,
// and unregistering ends method calls into this object. Clearing signals_ stops menu activations
// before items_ and the menu go.
StatusNotifierItem::~StatusNotifierItem() {
    if (watch_)
        g_bus_unwatch_name(watch_);
    g_cancellable_cancel(cancellable_.get());
    if (registration_)
        g_dbus_connection_unregister_object(bus_.get(), registration_);
    signals_.clear();
    // The server takes its object off the bus when it goes.
    menu_server_.reset();
    menu_root_.reset();
}

// export_item must run first because it sets path_ and menu_path_, which export_menu and
// register_with_watcher read. The watch comes last because it may call register_with_watcher at
// once. Any failure returns before the watch, and the destructor copes with a zero registration
// and watch.
Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::create(GDBusConnection* bus,
                                                                       Spec spec,
                                                                       Handlers handlers) {
    auto item = std::unique_ptr<StatusNotifierItem>(
        new StatusNotifierItem(bus, std::move(spec), std::move(handlers)));
    if (item->spec_.icon && item->pixmap_.empty())
        return host_error(ErrorKind::Failed, "the tray icon's pixels do not fill its size");
    HOST_TRY(item->export_item());
    item->export_menu();
    // Reports the watcher that owns the name now at once, and every later one.
    item->watch_ =
        g_bus_watch_name_on_connection(bus, STATUS_NOTIFIER_WATCHER, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       on_watcher_appeared, nullptr, item.get(), nullptr);
    return item;
}

Status StatusNotifierItem::export_item() {
    // There is no set_property, so every property is read-only, as the XML declares.
    static const GDBusInterfaceVTable vtable{on_method_call, on_get_property, nullptr, {}};
    GDBusInterfaceInfo* interface = item_interface();
    if (!interface)
        return host_error(ErrorKind::Failed, "the tray item's interface does not parse");
    // The usual path for the first item of a process; a further one takes a path of its own.
    for (const std::string& path :
         {std::string(ITEM_PATH), std::string(ITEM_PATH) + "/" + path_element(spec_.id)}) {
        glib::ErrorSlot error;
        registration_ = g_dbus_connection_register_object(bus_.get(), path.c_str(), interface,
                                                          &vtable, this, nullptr, error.out());
        if (registration_) {
            path_ = path;
            menu_path_ = path + "/Menu";
            return {};
        }
        // Only an existing registration moves on to the next path. Any other error ends the
        // export. When both paths are taken, the error after the loop is returned.
        if (!g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_EXISTS))
            return host_error(ErrorKind::Failed,
                              "cannot export the tray item: " + error.message(""));
    }
    return host_error(ErrorKind::Failed, "cannot export the tray item: its object paths are taken");
}

void StatusNotifierItem::export_menu() {
    menu_root_ = glib::GRef<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
    // A separator entry becomes a dbusmenu separator with no label and no ItemTarget, so it never
    // reaches on_menu_item.
    for (const auto& entry : spec_.menu.entries) {
        const auto owned = glib::GRef<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
        DbusmenuMenuitem* child = owned.get();
        if (const auto* item = std::get_if<MenuItem>(&entry)) {
            dbusmenu_menuitem_property_set(child, DBUSMENU_MENUITEM_PROP_LABEL,
                                           dbusmenu_label(item->text).c_str());
            dbusmenu_menuitem_property_set_bool(child, DBUSMENU_MENUITEM_PROP_ENABLED,
                                                item->enabled);
            // Each target is boxed so its address stays fixed as items_ grows, because the signal
            // holds that raw pointer.
            items_.push_back(std::make_unique<ItemTarget>(ItemTarget{this, item->id}));
            signals_.emplace_back(child, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                                  G_CALLBACK(on_menu_item_activated), items_.back().get());
        } else {
            dbusmenu_menuitem_property_set(child, DBUSMENU_MENUITEM_PROP_TYPE,
                                           DBUSMENU_CLIENT_TYPES_SEPARATOR);
        }
        dbusmenu_menuitem_child_append(menu_root_.get(), child);  // the root holds one of its own
    }
    // The server is made only after the tree under menu_root_ is complete, and it serves the tree
    // at menu_path_.
    menu_server_ = glib::GRef<DbusmenuServer>::adopt(dbusmenu_server_new(menu_path_.c_str()));
    dbusmenu_server_set_root(menu_server_.get(), menu_root_.get());
}

// This sends only the item's object path, never a bus name. The watcher pairs the path with the
// sender. The destructor's cancel ends a call still pending.
void StatusNotifierItem::register_with_watcher() {
    g_dbus_connection_call(bus_.get(), STATUS_NOTIFIER_WATCHER, WATCHER_PATH,
                           STATUS_NOTIFIER_WATCHER, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", path_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           cancellable_.get(), on_registered, nullptr);
}

// Every value is fixed for the item's life: Category is always ApplicationStatus and Status is
// always Active, so the New* signals never need sending.
GVariant* StatusNotifierItem::property(const gchar* name) const {
    const std::string_view which(name);
    if (which == "Category")
        return g_variant_new_string("ApplicationStatus");
    if (which == "Id")
        return g_variant_new_string(spec_.id.c_str());
    if (which == "Title")
        return g_variant_new_string(spec_.title.c_str());
    if (which == "Status")
        return g_variant_new_string("Active");
    if (which == "WindowId")
        return g_variant_new_int32(0);
    if (which == "IconPixmap")
        return pixmaps(spec_.icon, pixmap_);
    if (which == "OverlayIconPixmap" || which == "AttentionIconPixmap")
        return no_pixmaps();
    // The fields are icon name, icon pixmaps, title and description. Only the title is filled,
    // from spec_.title.
    if (which == "ToolTip")
        return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), spec_.title.c_str(), "");
    // The host calls Activate on a left click only while the item is no menu.
    if (which == "ItemIsMenu")
        return g_variant_new_boolean(FALSE);
    if (which == "Menu")
        return g_variant_new_object_path(menu_path_.c_str());
    // IconThemePath, IconName, OverlayIconName, AttentionIconName, AttentionMovieName.
    return g_variant_new_string("");
}

// x and y are read only from a (ii) argument. Scroll carries (is), so they stay 0 for it, and it
// is answered without calling any handler.
void StatusNotifierItem::call_method(const gchar* name, GVariant* parameters,
                                     GDBusMethodInvocation* invocation) {
    const std::string_view method(name);
    gint32 x = 0, y = 0;
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ii)")))
        g_variant_get(parameters, "(ii)", &x, &y);
    // Answered first: a handler may end the process, and the host should not wait for that.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    std::optional<MouseButton> button;
    if (method == "Activate")
        button = MouseButton::Left;
    else if (method == "SecondaryActivate")
        button = MouseButton::Middle;
    else if (method == "ContextMenu")
        button = MouseButton::Right;
    if (!button)
        return;  // Scroll
    // Each click reaches the handler as a press followed at once by a release of the same button.
    if (handlers_.on_icon_event) {
        handlers_.on_icon_event(click(*button, MouseButtonState::Down));
        handlers_.on_icon_event(click(*button, MouseButtonState::Up));
    }
    // This runs after the click events, and only for ContextMenu.
    if (*button == MouseButton::Right && handlers_.on_context_menu)
        handlers_.on_context_menu(x, y);
}

void StatusNotifierItem::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar* method, GVariant* parameters,
                                        GDBusMethodInvocation* invocation, gpointer self) {
    static_cast<StatusNotifierItem*>(self)->call_method(method, parameters, invocation);
}

// error is never set, since property() answers every name it is given.
GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const gchar*, const gchar*,
                                              const gchar*, const gchar* name, GError**,
                                              gpointer self) {
    return static_cast<StatusNotifierItem*>(self)->property(name);
}

// This runs when the watch starts if the name has an owner, and again on each new owner. No
// vanished callback is given, so losing the watcher does nothing.
void StatusNotifierItem::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*,
                                             gpointer self) {
    static_cast<StatusNotifierItem*>(self)->register_with_watcher();
}

// target is an ItemTarget from items_. The signal using it is disconnected in the destructor
// before items_ goes.
void StatusNotifierItem::on_menu_item_activated(DbusmenuMenuitem*, guint, gpointer target) {
    auto* item = static_cast<ItemTarget*>(target);
    if (item->item->handlers_.on_menu_item)
        item->item->handlers_.on_menu_item(item->id);
}

}  // namespace host::gtk
