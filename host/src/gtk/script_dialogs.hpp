// Script dialogs of a window's own web view as GTK dialogs over the window: the chrome strip is
// only 87 pixels high, too small for WebKit's in-page dialog card.
#pragma once

#include "gtk/compat.hpp"

namespace host::gtk {

// Shows an alert or a confirmation modal to `parent` and answers the page when the user does;
// the page's script waits until then. False for the kinds it leaves to WebKit (prompt,
// before-unload).
bool show_script_dialog(GtkWindow* parent, WebKitScriptDialog* dialog);

}  // namespace host::gtk
