// The tray's StatusNotifierItem on a private session bus, with a watcher of the test's own on a
// second connection: registration and re-registration, the properties a tray host reads, clicks
// and the menu. Needs dbus-daemon, no display.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gtk/status_notifier_item.hpp"

using namespace host;
using namespace host::gtk;

namespace {

// on_call serves this single declared method, so it never looks at the method name it is given.
constexpr char WATCHER_XML[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  </interface>
</node>)xml";

// Iterates the default context until `done` holds, for at most five seconds.
bool spin_until(const std::function<bool()>& done) {
    // The five-second limit is measured on the monotonic clock, so changes to the wall clock
    // cannot stretch or cut it short.
    const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    while (!done()) {
        if (g_get_monotonic_time() > deadline)
            return false;
        // A non-blocking iteration dispatches whatever is ready, and the 1 ms sleep keeps the loop
        // from spinning the CPU while D-Bus traffic is in flight; the function returns false only
        // when the deadline passes with `done` still false.
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

// Opens a new, unshared connection; the message-bus flag makes GDBus send Hello, so the connection
// gets a unique name and can own well-known names. Returns null if connecting fails.
GDBusConnection* connect_to(const std::string& address) {
    return g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
}

// A tray host: owns the watcher's name on a connection of its own and records registrations.
class Watcher {
  public:
    // `sender` is the unique bus name of the caller's connection, and `service` is the string it
    // passed, which the test expects to be the item's object path.
    struct Registration {
        std::string sender;
        std::string service;
    };

    explicit Watcher(const std::string& address) : bus_(connect_to(address)) {
        node_ = g_dbus_node_info_new_for_xml(WATCHER_XML, nullptr);
        // Static because GDBus keeps the pointer while the object stays registered; `this` is
        // passed as user data so the static callbacks reach this instance.
        static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
        object_ = g_dbus_connection_register_object(
            bus_, "/StatusNotifierWatcher", node_->interfaces[0], &vtable, this, nullptr, nullptr);
        name_ =
            g_bus_own_name_on_connection(bus_, STATUS_NOTIFIER_WATCHER, G_BUS_NAME_OWNER_FLAGS_NONE,
                                         on_acquired, nullptr, this, nullptr);
        // Waits until the name is owned, so an item created afterwards finds a watcher already on
        // the bus; after five seconds construction returns anyway, with the name unowned.
        spin_until([this] { return owned_; });
    }
    // Releasing the name and closing the connection make the watcher vanish from the bus, which
    // the restart step depends on; the node info is freed last because the registered object used
    // its interface data.
    ~Watcher() {
        g_bus_unown_name(name_);
        g_dbus_connection_unregister_object(bus_, object_);
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
        g_dbus_node_info_unref(node_);
    }

    std::vector<Registration> registrations;

    // A call to the item as a tray host makes it; the reply, or null on an error.
    GVariant* call(const std::string& destination, const std::string& path, const char* interface,
                   const char* method, GVariant* parameters) {
        // Filled by the completion callback. The call is asynchronous because the item's handlers
        // run in the default main context, which only turns while spin_until iterates it, so a
        // blocking call would wait on itself.
        struct Pending {
            bool done = false;
            GVariant* reply = nullptr;
        } pending;
        g_dbus_connection_call(
            bus_, destination.c_str(), path.c_str(), interface, method, parameters, nullptr,
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* p = static_cast<Pending*>(data);
                // An error is discarded and leaves `reply` null; the 2000 ms call timeout is below
                // spin_until's five seconds, so the callback runs before the wait gives up.
                p->reply =
                    g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                p->done = true;
            },
            &pending);
        spin_until([&pending] { return pending.done; });
        // The caller owns the returned reference and must unref it.
        return pending.reply;
    }

  private:
    static void on_acquired(GDBusConnection*, const gchar*, gpointer self) {
        static_cast<Watcher*>(self)->owned_ = true;
    }
    static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                        const gchar*, GVariant* parameters, GDBusMethodInvocation* invocation,
                        gpointer self) {
        const gchar* service = nullptr;
        // The &s format borrows the string from `parameters`; push_back copies it into a
        // std::string before the handler returns.
        g_variant_get(parameters, "(&s)", &service);
        static_cast<Watcher*>(self)->registrations.push_back({sender, service});
        // A null value sends an empty reply, which completes the caller's registration call.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    GDBusConnection* bus_;
    GDBusNodeInfo* node_ = nullptr;
    guint object_ = 0;
    guint name_ = 0;
    bool owned_ = false;
};

// A private session bus for the whole suite.
class StatusNotifierBus : public ::testing::Test {
  protected:
    // g_test_dbus_up starts a private dbus-daemon and points the session bus address at it, so
    // later session connections in the process, item_bus_ among them, go there.
    static void SetUpTestSuite() {
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus_);
    }
    static void TearDownTestSuite() {
        g_test_dbus_down(bus_);
        g_object_unref(bus_);
    }
    // The process's own session connection, as the program uses it: the menu's server exports
    // on that one.
    void SetUp() override { item_bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr); }
    // g_bus_get_sync hands out a reference to the shared session connection; this drops the one
    // taken in SetUp.
    void TearDown() override { g_object_unref(item_bus_); }
    static std::string address() { return g_test_dbus_get_bus_address(bus_); }
    // The watcher addresses its calls to this unique name, and the item's registration must come
    // from it.
    std::string item_name() const { return g_dbus_connection_get_unique_name(item_bus_); }

    static inline GTestDBus* bus_ = nullptr;
    GDBusConnection* item_bus_ = nullptr;
};

// A 2 x 1 icon: an opaque red pixel and a half-transparent blue one.
const std::uint8_t ICON_RGBA[] = {0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x80};

// The quit entry is disabled and its label holds an underscore, which the menu must send escaped;
// the check-updates label is non-ASCII text that must cross the bus unchanged.
StatusNotifierItem::Spec spec() {
    Menu menu{{MenuItem{"tray-open", "Abrir", true, std::nullopt},
               MenuItem{"tray-check-updates", "Verificar atualizações", true, std::nullopt},
               MenuSeparator{}, MenuItem{"tray-quit", "Sair_x", false, std::nullopt}}};
    return {"kiv-tray-icon-1", "KIV - ERP", IconImage{2, 1, ICON_RGBA}, menu};
}

std::string text_of(GVariant* value) {
    // FALSE leaves type annotations out, so a string prints quoted as 'KIV - ERP' and the tests
    // compare plain text.
    gchar* printed = g_variant_print(value, FALSE);
    std::string text = printed;
    g_free(printed);
    return text;
}

}  // namespace

TEST(StatusNotifierPixels, AreArgbInNetworkOrder) {
    // Each pixel's alpha byte moves in front of its red, green and blue bytes: the opaque red
    // pixel FF 00 00 FF becomes FF FF 00 00.
    EXPECT_EQ(argb_pixmap(IconImage{2, 1, ICON_RGBA}),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0x00, 0x00, 0x80, 0x00, 0x00, 0xFF}));
    // A 2 x 2 image needs 16 bytes but only 8 are given, so the result is empty, as it is for a
    // zero-sized image below.
    EXPECT_TRUE(argb_pixmap(IconImage{2, 2, ICON_RGBA}).empty());
    EXPECT_TRUE(argb_pixmap(IconImage{0, 0, {}}).empty());
    // dbusmenu treats a single underscore as a mnemonic marker, so a literal one is doubled.
    EXPECT_EQ(dbusmenu_label("Sair_x"), "Sair__x");
}

TEST_F(StatusNotifierBus, ItemRegistersAndAnswersAsATrayHostReadsIt) {
    // Held through a unique_ptr so it can be destroyed midway, standing for a tray host that
    // exits.
    auto host = std::make_unique<Watcher>(address());
    Watcher& watcher = *host;
    std::vector<TrayIconEvent> clicks;
    std::vector<std::string> picks;
    std::vector<std::pair<int, int>> context_menus;
    auto item = StatusNotifierItem::create(
        item_bus_, spec(),
        {[&clicks](const TrayIconEvent& e) { clicks.push_back(e); },
         [&context_menus](int x, int y) { context_menus.emplace_back(x, y); },
         [&picks](const std::string& id) { picks.push_back(id); }});
    ASSERT_TRUE(item) << item.error().message;

    // Registration arrives asynchronously, so the test spins until exactly one call has been seen.
    ASSERT_TRUE(spin_until([&] { return watcher.registrations.size() == 1; }));
    EXPECT_EQ(watcher.registrations[0].sender, item_name());
    const std::string path = watcher.registrations[0].service;
    EXPECT_EQ(path, "/StatusNotifierItem");

    GVariant* all = watcher.call(item_name(), path, "org.freedesktop.DBus.Properties", "GetAll",
                                 g_variant_new("(s)", "org.kde.StatusNotifierItem"));
    ASSERT_NE(all, nullptr);
    // GetAll replies with a tuple holding one a{sv} dictionary, which is child 0.
    GVariant* props = g_variant_get_child_value(all, 0);
    // A missing property prints as <absent>, so it fails the comparison with a readable message.
    auto get = [props](const char* name) {
        GVariant* value = g_variant_lookup_value(props, name, nullptr);
        std::string text = value ? text_of(value) : "<absent>";
        if (value)
            g_variant_unref(value);
        return text;
    };
    EXPECT_EQ(get("Title"), "'KIV - ERP'");
    EXPECT_EQ(get("ToolTip"), "('', [], 'KIV - ERP', '')");
    EXPECT_EQ(get("Status"), "'Active'");
    EXPECT_EQ(get("Category"), "'ApplicationStatus'");
    EXPECT_EQ(get("ItemIsMenu"), "false");
    EXPECT_EQ(get("IconPixmap"), "[(2, 1, [0xff, 0xff, 0x00, 0x00, 0x80, 0x00, 0x00, 0xff])]");
    EXPECT_EQ(get("Menu"), "'/StatusNotifierItem/Menu'");
    g_variant_unref(props);
    g_variant_unref(all);

    // A left click is a press and a release of the left button; the right one asks for the menu.
    for (const char* method : {"Activate", "ContextMenu", "SecondaryActivate"}) {
        GVariant* reply = watcher.call(item_name(), path, "org.kde.StatusNotifierItem", method,
                                       g_variant_new("(ii)", 10, 20));
        ASSERT_NE(reply, nullptr) << method;
        g_variant_unref(reply);
    }
    // Three calls, each a press and a release, give six events.
    ASSERT_EQ(clicks.size(), 6u);
    const MouseButton buttons[] = {MouseButton::Left, MouseButton::Right, MouseButton::Middle};
    for (std::size_t i = 0; i < clicks.size(); ++i) {
        EXPECT_EQ(clicks[i].kind, TrayIconEvent::Kind::Click);
        // i / 2 picks the call and i % 2 the half: for i = 3, the release of the right button,
        // from ContextMenu.
        EXPECT_EQ(clicks[i].button, buttons[i / 2]) << i;
        EXPECT_EQ(clicks[i].button_state, i % 2 ? MouseButtonState::Up : MouseButtonState::Down);
    }
    // Only ContextMenu asks for the menu, once, at the coordinates it was given.
    EXPECT_EQ(context_menus, (std::vector<std::pair<int, int>>{{10, 20}}));

    // The menu: same order and texts, the separator, the disabled item; a click picks by id.
    const std::string menu = item->get()->menu_path();
    GVariant* layout = nullptr;
    // The menu server may not be exported yet, so GetLayout is retried until it answers; parent 0,
    // depth -1 and no property names ask for the whole tree with every property.
    ASSERT_TRUE(spin_until([&] {
        layout = watcher.call(item_name(), menu, "com.canonical.dbusmenu", "GetLayout",
                              g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
        return layout != nullptr;
    }));
    // The reply is (revision, layout); the layout is (id, properties, children), with each child
    // boxed in a variant.
    GVariant* root = g_variant_get_child_value(layout, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    ASSERT_EQ(g_variant_n_children(children), 4u);
    std::vector<std::string> entries;
    std::vector<gint32> ids;
    for (gsize i = 0; i < 4; ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        gint32 id = 0;
        g_variant_get_child(child, 0, "i", &id);
        GVariant* item_props = g_variant_get_child_value(child, 1);
        const gchar* label = nullptr;
        const gchar* type = nullptr;
        // dbusmenu omits properties at their defaults, and g_variant_lookup leaves its output
        // untouched when a key is missing, so `enabled` starts TRUE and `label` and `type` start
        // null.
        gboolean enabled = TRUE;
        g_variant_lookup(item_props, "label", "&s", &label);
        g_variant_lookup(item_props, "type", "&s", &type);
        g_variant_lookup(item_props, "enabled", "b", &enabled);
        // Only the separator carries a type; other entries read as their label, with (off) when
        // disabled.
        entries.push_back(type ? type
                               : std::string(label ? label : "") + (enabled ? "" : " (off)"));
        ids.push_back(id);
        g_variant_unref(item_props);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(layout);
    EXPECT_EQ(entries, (std::vector<std::string>{"Abrir", "Verificar atualizações", "separator",
                                                 "Sair__x (off)"}));
    // Event takes the item id, the event name, a data variant and a timestamp; ids[1] is the
    // second entry, the check-updates item.
    GVariant* event =
        watcher.call(item_name(), menu, "com.canonical.dbusmenu", "Event",
                     g_variant_new("(isvu)", ids[1], "clicked", g_variant_new_string(""), 0u));
    ASSERT_NE(event, nullptr);
    g_variant_unref(event);
    // The pick reaches the callback after the Event reply, so the test spins for it.
    ASSERT_TRUE(spin_until([&] { return !picks.empty(); }));
    EXPECT_EQ(picks, std::vector<std::string>{"tray-check-updates"});

    // A tray host that restarts gets the item again.
    host.reset();
    Watcher restarted(address());
    ASSERT_TRUE(spin_until([&] { return restarted.registrations.size() == 1; }));
    EXPECT_EQ(restarted.registrations[0].service, path);
    EXPECT_EQ(restarted.registrations[0].sender, item_name());

    // Gone with the item: nothing answers at its path any more.
    item->reset();
    GVariant* gone = restarted.call(item_name(), path, "org.freedesktop.DBus.Properties", "Get",
                                    g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Title"));
    EXPECT_EQ(gone, nullptr);
}
