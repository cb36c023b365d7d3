/*
 * Stores a normalized theme in ShellState and broadcasts it as a JSON payload to every listener,
 * but only when it differs from the stored one.
 */
#include "theme/theme_apply.hpp"

#include <mutex>

#include "host/data.hpp"
#include "state/shell_state.hpp"
#include "theme/theme_values.hpp"

namespace kiv {

nlohmann::ordered_json write_theme_payload_json(const ThemeChangedPayload& payload) {
    // The payload is the single-key object {"theme": value}.
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["theme"] = payload.theme;
    return json;
}

bool apply_theme(const host::AppHandle& app, ShellState& state, const std::string& text) {
    std::string theme = normalize_theme(text);
    {
        std::lock_guard lock(state.theme_lock);
        // The comparison and the store happen in one hold of the lock, so two callers bringing the
        // same new theme send only one event.
        if (state.current_theme == theme)
            return false;
        state.current_theme = theme;
    }
    (void)host::emit_event_to_all(
        app, THEME_CHANGED_EVENT,
        host::serialize_json(write_theme_payload_json({std::move(theme)})));
    return true;
}

}  // namespace kiv
