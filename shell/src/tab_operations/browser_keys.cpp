/*
 * Maps a key press to a browser action and runs that action on the active tab.
 * `browser_key_action` decides from the key name and modifier flags. `on_main_window_key` uses
 * that answer to claim the key, looks up the shell state, calls the matching tab operation and
 * discards its result.
 */
#include "tab_operations/browser_keys.hpp"

#include "host/app.hpp"
#include "state/shell_state.hpp"
#include "tab_operations/tab_operations.hpp"

namespace kiv {

std::optional<BrowserKeyAction> browser_key_action(const host::KeyPress& key) {
    // F5 ignores Ctrl and Shift, so Shift+F5 and Ctrl+F5 also reload; Ctrl+R also accepts Shift;
    // the dedicated BrowserRefresh key needs no modifiers at all.
    const bool plain = !key.ctrl && !key.alt && !key.shift && !key.meta;
    if ((key.key == "F5" && !key.alt && !key.meta) ||
        (key.key == "r" && key.ctrl && !key.alt && !key.meta) ||
        (key.key == "BrowserRefresh" && plain))
        return BrowserKeyAction::Reload;
    // Alt must be the only modifier, so Alt+Shift+Left is not Back.
    const bool alt_only = key.alt && !key.ctrl && !key.shift && !key.meta;
    if ((key.key == "ArrowLeft" && alt_only) || (key.key == "BrowserBack" && plain))
        return BrowserKeyAction::Back;
    if ((key.key == "ArrowRight" && alt_only) || (key.key == "BrowserForward" && plain))
        return BrowserKeyAction::Forward;
    return std::nullopt;
}

bool on_main_window_key(const host::Window& window, const host::KeyPress& key) {
    const auto action = browser_key_action(key);
    if (!action)
        return false;
    auto state = host::lookup_managed_state<ShellState>(host::window_app_handle(window));
    // The key is still reported as handled when the state is missing, so a browser key never
    // reaches the page even when nothing runs.
    if (!state)
        return true;
    TabManager& tabs = *state->tab_manager;
    switch (*action) {
        case BrowserKeyAction::Reload:
            (void)reload_tab(tabs);
            break;
        case BrowserKeyAction::Back:
            (void)go_back(tabs);
            break;
        case BrowserKeyAction::Forward:
            (void)go_forward(tabs);
            break;
    }
    return true;
}

}  // namespace kiv
