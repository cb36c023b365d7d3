// A rendering workaround for machines without a GPU, kept apart so it can be dropped when
// WebKitGTK no longer needs it.
#pragma once

namespace host::gtk {

// Before GTK and WebKit start (and before other threads read the environment): switches
// WebKit's accelerated compositing off where no GPU render node exists, unless the user has set
// that variable, and with it the DMABuf renderer and GTK's overlay scrollbars, unless the user
// has set theirs. True when it did.
bool apply_rendering_workaround();
// The one line on standard error that says so; said when the first web page is made, so a
// second launch that only hands over stays quiet.
void report_rendering_workaround();

}  // namespace host::gtk
