// Desktop notifications. Three calls in a row, each answered on the main loop: the bus names the
// service's owner (the bus never starts a service for that), the owner tells whether it reads
// markup in bodies (a file name may hold "&" or "<"), and the notification goes to that owner
// with auto-start off.
#include "gtk/desktop_notifications.hpp"

#include <memory>

#include "core/glib_owners.hpp"
#include "gtk/session_bus.hpp"

namespace host::gtk {

namespace {

constexpr char NOTIFICATIONS_PATH[] = "/org/freedesktop/Notifications";
constexpr int CALL_TIMEOUT_MS = 5000;

// The chain's whole state moves from each call into its callback and on to the next step, so it is
// freed when the chain ends or a call fails.
struct Pending {
    glib::GRef<GDBusConnection> bus;
    DesktopNotification notification;
    std::string app_name;
    std::string owner;
};

using Step = void (*)(std::unique_ptr<Pending> pending, GVariant* reply);

// Calls `method` and hands the reply to `next`; a failed call ends the chain.
void call(std::unique_ptr<Pending> pending, const char* destination, const char* path,
          const char* interface, const char* method, GVariant* parameters, const GVariantType* type,
          Step next) {
    // g_dbus_connection_call takes one user-data pointer, so the state and the next step travel
    // together in a heap Link that the callback adopts and deletes, whatever the result.
    struct Link {
        std::unique_ptr<Pending> pending;
        Step next;
    };
    // The bus is read before the call, because the Link that moves pending away is built in the
    // same argument list, whose evaluation order is unspecified.
    GDBusConnection* bus = pending->bus.get();
    g_dbus_connection_call(
        bus, destination, path, interface, method, parameters, type,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, CALL_TIMEOUT_MS, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Link> link(static_cast<Link*>(data));
            const glib::Owned<GVariant> reply(
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
            // A failed call, or one past the 5000 ms timeout, gives no reply; its error is
            // dropped, the state is freed and nothing is shown.
            if (!reply)
                return;
            link->next(std::move(link->pending), reply.get());
        },
        new Link{std::move(pending), next});
}

void notify(std::unique_ptr<Pending> pending, GVariant* capabilities) {
    bool markup = false;
    GVariantIter* iter = nullptr;
    g_variant_get(capabilities, "(as)", &iter);
    const glib::Owned<GVariantIter> owned_iter(iter);
    const gchar* capability = nullptr;
    // Markup is used only if some capability is exactly "body-markup".
    while (g_variant_iter_next(iter, "&s", &capability))
        markup = markup || g_strcmp0(capability, "body-markup") == 0;
    const std::string body = notification_body(pending->notification.body, markup);
    // The Notify arguments are: the app name; 0, for a new notification; an empty icon; the
    // summary and the body; no actions; no hints; and -1, which leaves the expiry to the server.
    GVariant* parameters =
        g_variant_new("(susssasa{sv}i)", pending->app_name.c_str(), 0U, "",
                      pending->notification.summary.c_str(), body.c_str(), nullptr, nullptr, -1);
    // The owner is copied for the same reason: pending is moved in the same call.
    const std::string owner = pending->owner;
    // The reply's notification id is not needed, so the last step does nothing with it.
    call(std::move(pending), owner.c_str(), NOTIFICATIONS_PATH, NOTIFICATIONS_SERVICE, "Notify",
         parameters, G_VARIANT_TYPE("(u)"), [](std::unique_ptr<Pending>, GVariant*) {});
}

void ask_capabilities(std::unique_ptr<Pending> pending, GVariant* owner) {
    const gchar* name = nullptr;
    g_variant_get(owner, "(&s)", &name);
    // The unique owner name is kept so that GetCapabilities and Notify both go to the same
    // connection.
    pending->owner = name ? name : "";
    const std::string destination = pending->owner;
    call(std::move(pending), destination.c_str(), NOTIFICATIONS_PATH, NOTIFICATIONS_SERVICE,
         "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), notify);
}

}  // namespace

std::string notification_body(const std::string& body, bool service_reads_markup) {
    // The body is escaped only for a service that reads markup, so that "a&b" arrives as "a&amp;b"
    // and still shows as "a&b".
    if (!service_reads_markup)
        return body;
    const glib::OwnedText escaped(
        g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size())));
    return escaped.get();
}

void send_desktop_notification(GDBusConnection* bus, const DesktopNotification& notification,
                               const std::string& app_name) {
    auto pending = std::make_unique<Pending>(
        Pending{glib::GRef<GDBusConnection>::share(bus), notification, app_name, {}});
    call(std::move(pending), "org.freedesktop.DBus", "/org/freedesktop/DBus",
         "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", NOTIFICATIONS_SERVICE),
         G_VARIANT_TYPE("(s)"), ask_capabilities);
}

void show_on_session_bus(const DesktopNotification& notification, const std::string& app_name) {
    // Without a known session bus nothing is sent.
    if (!session_bus_known())
        return;
    struct Request {
        DesktopNotification notification;
        std::string app_name;
    };
    // The notification and the app name are copied into a Request that the callback adopts and
    // frees; if the bus cannot be had, the notification is dropped.
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Request> request(static_cast<Request*>(data));
            auto bus = glib::GRef<GDBusConnection>::adopt(g_bus_get_finish(result, nullptr));
            if (bus)
                send_desktop_notification(bus.get(), request->notification, request->app_name);
        },
        new Request{notification, app_name});
}

}  // namespace host::gtk
