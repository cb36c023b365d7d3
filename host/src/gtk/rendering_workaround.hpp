// A rendering workaround for machines without a GPU, kept apart so it can be dropped when
// WebKitGTK no longer needs it.
#pragma once

namespace host::gtk {

// Before GTK and WebKit start: switches WebKit's accelerated compositing off where no GPU
// render node exists, unless the user has set the variable; says so in one line on stderr.
void apply_rendering_workaround();

}  // namespace host::gtk
