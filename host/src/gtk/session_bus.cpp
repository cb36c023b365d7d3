// The session bus's presence, from the environment and the runtime folder alone.
#include "gtk/session_bus.hpp"

#include <glib.h>

#include <string>

namespace host::gtk {

bool session_bus_known() {
    if (const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return true;
    const std::string bus = std::string(g_get_user_runtime_dir()) + "/bus";
    return g_file_test(bus.c_str(), G_FILE_TEST_EXISTS);
}

}  // namespace host::gtk
