// RGBA icon records to pixbufs without copying: the build keeps the pixels as constant data.
#include "gtk/icon_pixbuf.hpp"

namespace host::gtk {

glib::GRef<GdkPixbuf> icon_pixbuf(const IconImage& icon) {
    const std::size_t stride = static_cast<std::size_t>(icon.width) * 4;
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() < stride * icon.height)
        return {};
    const glib::Owned<GBytes> bytes(g_bytes_new_static(icon.rgba.data(), stride * icon.height));
    return glib::GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
        bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
        static_cast<int>(icon.height), static_cast<int>(stride)));
}

}  // namespace host::gtk
