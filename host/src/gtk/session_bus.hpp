// Whether the session has a message bus to talk to, asked without starting one: the tray and
// the desktop notifications look for their services there only when it exists.
#pragma once

namespace host::gtk {

// True where the environment names a session bus or the runtime folder holds its socket. Without
// this check GLib would autolaunch a bus through dbus-launch just to ask.
bool session_bus_known();

}  // namespace host::gtk
