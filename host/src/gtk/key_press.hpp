// Key presses as the host reports them: GDK's key value and modifier state turned into the
// names pages give keys, so a program maps keys without knowing GDK.
#pragma once

#include <optional>

#include "gtk/compat.hpp"
#include "host/window.hpp"

namespace host::gtk {

// The key and the modifiers held; nothing for a modifier key on its own and for keys that
// have no name and type no character.
std::optional<KeyPress> key_press_of(guint keyval, GdkModifierType state);

}  // namespace host::gtk
