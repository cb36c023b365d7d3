// Loaded by WebKit into the chrome page's web process and no other: the window's own web view
// has a web context of its own, and only that context names this module's folder.
//
// The chrome page is React drawing an 87-pixel strip, idle once drawn. Its start-up renders run
// React's reconciler often enough for the baseline JIT to compile it, and that code with its
// profiling data stays for the life of the process: about 5 MiB for nothing the strip needs, as
// it re-renders only on a tab event. So its scripts stay in the interpreter. The tabs' web
// processes never load this module and keep every tier.
#include <webkit2/webkit-web-extension.h>

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
    // Without effect (and without harm) once a script has run; WebKit calls this before any.
    jsc_options_set_boolean("useBaselineJIT", FALSE);
}
