// Without a GPU, WebKitGTK composites pages through software GL (llvmpipe): it works, but costs
// about 50 MB per web process, and on some machines shows blank windows
// (https://github.com/QubesOS/qubes-issues/issues/9595). Where no DRM render node exists the
// pages are drawn without accelerated compositing instead. The DMABuf renderer goes off with it:
// without compositing it draws nothing, yet the UI process would still set up EGL (Mesa's
// llvmpipe and its threads, about 4 MiB) only to ask what buffers the GPU could share.
// GTK's overlay scrollbars go too: without compositing, every frame of their fade-out after a
// load or a scroll repaints the whole scrollbar in software and carries it to the UI process
// (https://bugs.webkit.org/show_bug.cgi?id=316268), about 300 ms of CPU for each fade here.
// Classic scrollbars, as WebView2 draws them on Windows, never animate.
#include "gtk/rendering_workaround.hpp"

#include <glib.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "core/glib_owners.hpp"
#include "host/process.hpp"

namespace host::gtk {

namespace {

constexpr const char* VARIABLE = "WEBKIT_DISABLE_COMPOSITING_MODE";

bool has_render_node() {
    const glib::Owned<GDir> dir(g_dir_open("/dev/dri", 0, nullptr));
    if (!dir)
        return false;
    while (const char* name = g_dir_read_name(dir.get())) {
        if (g_str_has_prefix(name, "renderD"))
            return true;
    }
    return false;
}

}  // namespace

bool apply_rendering_workaround() {
    if (g_getenv(VARIABLE) || has_render_node())
        return false;
    g_setenv(VARIABLE, "1", FALSE);
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    g_setenv("GTK_OVERLAY_SCROLLING", "0", FALSE);
    return true;
}

void report_rendering_workaround() {
    const char* overlay = g_getenv("GTK_OVERLAY_SCROLLING");
    const bool classic = overlay && std::string_view(overlay) == "0";
    print_to_stderr(
        std::string("kiv: no GPU render node found; drawing web pages without "
                    "accelerated compositing") +
        (classic ? " and with classic scrollbars" : "") + " (WEBKIT_DISABLE_COMPOSITING_MODE=1" +
        (classic ? ", GTK_OVERLAY_SCROLLING=0" : "") + "; set the variables yourself to choose)");
}

}  // namespace host::gtk
