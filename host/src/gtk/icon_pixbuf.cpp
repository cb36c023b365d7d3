// RGBA icon records to pixbufs without copying: the build keeps the pixels as constant data.
#include "gtk/icon_pixbuf.hpp"

namespace host::gtk {

GRef<GdkPixbuf> icon_pixbuf(const IconImage& icon) {
    const std::size_t stride = static_cast<std::size_t>(icon.width) * 4;
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() < stride * icon.height)
        return {};
    GBytes* bytes = g_bytes_new_static(icon.rgba.data(), stride * icon.height);
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(stride));
    g_bytes_unref(bytes);
    return GRef<GdkPixbuf>::adopt(pixbuf);
}

}  // namespace host::gtk
