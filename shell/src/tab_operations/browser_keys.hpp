// The keys a browser handles in every page by itself (reload, back, forward): here they act on
// the active tab, as the toolbar's buttons do, whichever of the window's views has the keyboard.
#pragma once

#include <optional>

#include "host/window.hpp"

namespace kiv {

enum class BrowserKeyAction { Reload, Back, Forward };

// F5 and Ctrl+R (with Shift or Ctrl added, as browsers take them) reload; Alt+Left and
// Alt+Right go back and forward; a keyboard's own browser keys do the same. Nothing else.
std::optional<BrowserKeyAction> browser_key_action(const host::KeyPress& key);

// The main window's key handler: takes the browser keys and carries them out on the active tab
// (a failure, such as no tab, is dropped); every other key goes on to the focused page.
bool on_main_window_key(const host::Window& window, const host::KeyPress& key);

}  // namespace kiv
