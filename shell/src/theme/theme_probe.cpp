#include "theme/theme_probe.hpp"

#include "host/webview.hpp"
#include "lib/shell_state.hpp"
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

void probe_tab_theme(host::AppHandle app, std::string label) {
    auto webview = host::find_webview_by_label(app, label);
    if (!webview)
        return;
    (void)host::eval_script_with_result(*webview, THEME_PROBE_SCRIPT,
                                        [handle = host::clone_app_handle(app)](std::string result) {
                                            on_theme_probe_result(handle, std::move(result));
                                        });
}

void on_theme_probe_result(const host::AppHandle& app, std::string result) {
    auto theme = parse_theme_result(result);
    if (!theme)
        return;
    auto state = host::lookup_managed_state<ShellState>(app);
    if (!state)
        return;
    (void)apply_theme(app, *state, std::move(*theme));
}

}  // namespace kiv
