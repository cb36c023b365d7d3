// Desktop notifications through the session's notification service (org.freedesktop.Notifications
// over GDBus): its owner is looked up first and every call is asynchronous, so no service is
// started for it and the main loop never waits.
#pragma once

#include <gio/gio.h>

#include <string>

#include "host/download.hpp"

namespace host::gtk {

inline constexpr char NOTIFICATIONS_SERVICE[] = "org.freedesktop.Notifications";

// Sends the notification on `bus` to the service's current owner, as `app_name`; where no one
// owns the name, or a call fails, it is dropped.
void send_desktop_notification(GDBusConnection* bus, const DesktopNotification& notification,
                               const std::string& app_name);

// The same on the session bus, where the session has one.
void show_on_session_bus(const DesktopNotification& notification, const std::string& app_name);

// The body as the service takes it: escaped where the service reads markup in bodies.
std::string notification_body(const std::string& body, bool service_reads_markup);

}  // namespace host::gtk
