// Icons for GTK: the host's RGBA icon records as pixbufs (window icons, the tray icon).
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "core/glib_owners.hpp"
#include "host/context.hpp"

namespace host::gtk {

// Null when the pixels do not fill width x height x 4 bytes. The pixels are constant data, so
// the pixbuf refers to them where they lie.
glib::GRef<GdkPixbuf> icon_pixbuf(const IconImage& icon);

}  // namespace host::gtk
