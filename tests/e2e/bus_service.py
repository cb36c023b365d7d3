"""What the e2e's stand-ins for desktop services on a session bus share: run under
dbus-run-session, own one name, write the bus address and the process id to INFO_FILE once the
name is owned, end on SIGTERM (which ends the private bus with them)."""
import json
import os
import signal
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib


def serve(name, make_service):
    """Serves `make_service(bus, LOG_FILE)` under `name`; the arguments are INFO_FILE LOG_FILE."""
    info_path, log_path = sys.argv[1], sys.argv[2]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    service = make_service(bus, log_path)
    owned = dbus.service.BusName(name, bus, do_not_queue=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: loop.quit() or False)
    with open(info_path + ".part", "w") as f:
        json.dump({"address": os.environ["DBUS_SESSION_BUS_ADDRESS"], "pid": os.getpid()}, f)
    os.replace(info_path + ".part", info_path)
    loop.run()
    del owned, service
