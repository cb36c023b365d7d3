/*
 * Runs the theme scripts in a tab's web view, found by label, and feeds the probe's answer to
 * apply_theme. A missing web view, an unreadable result or absent shell state each end the chain
 * without a message, and script failures are discarded.
 */
#include "theme/theme_probe.hpp"

#include "host/webview.hpp"
#include "state/shell_state.hpp"
#include "theme/theme_apply.hpp"
#include "theme/theme_scripts.hpp"
#include "theme/theme_values.hpp"

namespace kiv {

void inject_theme_observer(const std::string& label, const host::AppHandle& app) {
    auto webview = host::find_webview_by_label(app, label);
    if (!webview)
        return;
    (void)host::eval_script_in_webview(*webview, THEME_OBSERVER_SCRIPT);
}

void probe_tab_theme(const host::AppHandle& app, const std::string& label) {
    auto webview = host::find_webview_by_label(app, label);
    if (!webview)
        return;
    (void)host::eval_script_with_result(
        *webview, THEME_PROBE_SCRIPT,
        [handle = host::clone_app_handle(app)](const std::string& result) {
            on_theme_probe_result(handle, result);
        });
}

void on_theme_probe_result(const host::AppHandle& app, const std::string& result) {
    // A result that is neither a JSON string nor a bare light or dark is dropped, and the theme
    // stays unchanged.
    auto theme = parse_theme_result(result);
    if (!theme)
        return;
    auto state = host::lookup_managed_state<ShellState>(app);
    if (!state)
        return;
    (void)apply_theme(app, *state, *theme);
}

}  // namespace kiv
