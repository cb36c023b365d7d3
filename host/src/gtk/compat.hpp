// The version differences of GTK 3 and WebKitGTK 4.1 that the gtk backend meets, in one place:
// the oldest WebKitGTK it builds with, and the deprecated GTK 3 calls the XEmbed tray needs.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

// Script-message handlers with a reply, registered in a named world, and
// webkit_web_view_evaluate_javascript() came with 2.40; the page bridge rests on both.
#if !WEBKIT_CHECK_VERSION(2, 40, 0)
#error "the gtk backend needs WebKitGTK 2.40 or later"
#endif

// In 4.1 the with-reply signal hands over a JSCValue, while the plain script-message signal
// hands over a WebKitJavascriptResult; only the with-reply form is used here.
using ScriptMessageWithReplyCallback = gboolean (*)(WebKitUserContentManager*, JSCValue*,
                                                    WebKitScriptMessageReply*, gpointer);

// GtkStatusIcon (and positioning a menu at it) is deprecated since GTK 3.14, yet it is the only
// way an XEmbed tray reports clicks.
#define KIV_DEPRECATED_BEGIN G_GNUC_BEGIN_IGNORE_DEPRECATIONS
#define KIV_DEPRECATED_END G_GNUC_END_IGNORE_DEPRECATIONS
