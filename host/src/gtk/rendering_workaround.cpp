// Without a GPU, WebKitGTK composites pages through software GL (llvmpipe): it works, but costs
// about 50 MB per web process, and on some machines shows blank windows
// (https://github.com/QubesOS/qubes-issues/issues/9595). Where no DRM render node exists the
// pages are drawn without accelerated compositing instead. The DMABuf renderer goes off with it:
// without compositing it draws nothing, yet the UI process would still set up EGL (Mesa's
// llvmpipe and its threads, about 4 MiB) only to ask what buffers the GPU could share.
#include "gtk/rendering_workaround.hpp"

#include <glib.h>

#include <cstdlib>

#include "host/process.hpp"

namespace host::gtk {

namespace {

constexpr const char* VARIABLE = "WEBKIT_DISABLE_COMPOSITING_MODE";

bool has_render_node() {
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (!dir)
        return false;
    bool found = false;
    while (const char* name = g_dir_read_name(dir)) {
        if (g_str_has_prefix(name, "renderD")) {
            found = true;
            break;
        }
    }
    g_dir_close(dir);
    return found;
}

}  // namespace

bool apply_rendering_workaround() {
    if (g_getenv(VARIABLE) || has_render_node())
        return false;
    g_setenv(VARIABLE, "1", FALSE);
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    return true;
}

void report_rendering_workaround() {
    print_to_stderr(
        "kiv: no GPU render node found; drawing web pages without accelerated compositing "
        "(WEBKIT_DISABLE_COMPOSITING_MODE=1; set the variable yourself to choose)");
}

}  // namespace host::gtk
