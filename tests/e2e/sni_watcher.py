#!/usr/bin/python3
"""A StatusNotifierWatcher on the session bus, standing in for a desktop's tray host.

It owns org.kde.StatusNotifierWatcher, takes every item's registration, and writes each one as a
JSON line (the item's own bus name and the path or name it registered). Run it under
dbus-run-session: it writes the bus address and its own process id to INFO_FILE once it owns the
name, and ends on SIGTERM, which ends the private bus with it.

usage: sni_watcher.py INFO_FILE LOG_FILE
"""
import json
import sys

import dbus
import dbus.service

sys.dont_write_bytecode = True  # no compiled modules left in the work tree
import bus_service  # noqa: E402

WATCHER = "org.kde.StatusNotifierWatcher"
PROPERTIES = "org.freedesktop.DBus.Properties"


class Watcher(dbus.service.Object):
    def __init__(self, bus, log_path):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.items = []
        self.log = open(log_path, "a", encoding="utf-8")

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # An item may name itself by its object path; it then lives under the caller's name.
        item = sender + service if service.startswith("/") else service
        self.items.append(item)
        self.log.write(json.dumps({"sender": str(sender), "service": str(service)}) + "\n")
        self.log.flush()
        self.StatusNotifierItemRegistered(item)

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    def properties(self):
        return {"RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
                "IsStatusNotifierHostRegistered": dbus.Boolean(True),
                "ProtocolVersion": dbus.Int32(0)}

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.properties()[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties() if interface == WATCHER else {}


def main():
    bus_service.serve(WATCHER, Watcher)


if __name__ == "__main__":
    main()
