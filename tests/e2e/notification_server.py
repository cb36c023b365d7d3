#!/usr/bin/python3
"""A desktop notification service on the session bus, standing in for a desktop's own.

It owns org.freedesktop.Notifications and writes every notification it is sent as a JSON line
(application name, summary, body). Run it under dbus-run-session: it writes the bus address and
its own process id to INFO_FILE once it owns the name, and ends on SIGTERM, which ends the
private bus with it. It reads no markup in bodies, so a body arrives exactly as it is shown.

usage: notification_server.py INFO_FILE LOG_FILE
"""
import json
import sys

import dbus
import dbus.service

sys.dont_write_bytecode = True  # no compiled modules left in the work tree
import bus_service  # noqa: E402

NOTIFICATIONS = "org.freedesktop.Notifications"


class Notifications(dbus.service.Object):
    def __init__(self, bus, log_path):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.log = open(log_path, "a", encoding="utf-8")
        self.last_id = 0

    @dbus.service.method(NOTIFICATIONS, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
        self.last_id += 1
        self.log.write(json.dumps({"app_name": str(app_name), "summary": str(summary), "body": str(body)}) + "\n")
        self.log.flush()
        return dbus.UInt32(self.last_id)

    @dbus.service.method(NOTIFICATIONS, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return dbus.Array(["body"], signature="s")

    @dbus.service.method(NOTIFICATIONS, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("kiv-e2e", "kiv", "1", "1.2")


def main():
    bus_service.serve(NOTIFICATIONS, Notifications)


if __name__ == "__main__":
    main()
