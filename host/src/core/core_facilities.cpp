// The host's own facilities that pages use: window requests and getters on a window found by
// label (the calling window when none is given), and the application's name, version and id.
#include <algorithm>

#include "core/app_core.hpp"

namespace host::detail {

namespace {

// Reads the optional "label" argument and falls back to the calling window's own label when it is
// absent. A bad argument returns early through HOST_TRY. A window that is missing, or found but
// already destroyed, gives the same window_gone error for the label that was asked for.
Result<std::shared_ptr<WindowImpl>> target_window(const CommandCall& call) {
    const std::optional<std::string> label =
        HOST_TRY(read_command_argument<std::optional<std::string>>(call, "label"));
    const std::string& wanted = label.value_or(call.window_label());
    auto window = call.app().core(detail::host_key).window(wanted);
    if (!window || window->destroyed)
        return std::unexpected(window_gone(wanted));
    return window;
}

// Turns a Status into a reply: JSON null on success, otherwise the status's error unchanged.
Result<nlohmann::json> null_or_error(const Status& status) {
    if (!status)
        return std::unexpected(status.error());
    return nlohmann::json(nullptr);
}

// Turns a getter's Result into a reply: the value converted to JSON, or the error passed through.
// It needs a nlohmann conversion for T.
template <class T>
Result<nlohmann::json> value_or_error(const Result<T>& value) {
    if (!value)
        return std::unexpected(value.error());
    return nlohmann::json(*value);
}

// ---- the window commands: what each does to the window its call names ----

using WindowPtr = std::shared_ptr<WindowImpl>;

// Each WindowMessage gives one instantiation, so every plain message command in the table is a
// single function pointer.
template <WindowMessage message>
Result<nlohmann::json> send(AppCore&, const WindowPtr& window) {
    return null_or_error(window->send_message(message));
}

// A getter's value is the reply.
template <auto getter>
Result<nlohmann::json> answer(AppCore&, const WindowPtr& window) {
    return value_or_error(((*window).*getter)());
}

// Reads the state first, so a failed query ends the command with that error and sends nothing.
// Maximized true sends Unmaximize; false sends Maximize.
Result<nlohmann::json> toggle_maximize(AppCore&, const WindowPtr& window) {
    const bool maximized = HOST_TRY(window->is_maximized());
    return null_or_error(
        window->send_message(maximized ? WindowMessage::Unmaximize : WindowMessage::Maximize));
}

// Asks as the user's close does, so a veto of the program keeps the window.
Result<nlohmann::json> close(AppCore& core, const WindowPtr& window) {
    HOST_TRY(core.close_window(window));
    return nlohmann::json(nullptr);
}

Result<nlohmann::json> start_dragging(AppCore&, const WindowPtr& window) {
    return null_or_error(window->start_dragging());
}

// Replies with an object such as {"width":800,"height":600} rather than a bare value.
Result<nlohmann::json> inner_size(AppCore&, const WindowPtr& window) {
    const auto size = HOST_TRY(window->inner_size());
    return nlohmann::json{{"width", size.width}, {"height", size.height}};
}

// One table row: the command name pages send, and the function that runs it against the resolved
// window.
struct WindowCommand {
    std::string_view name;
    Result<nlohmann::json> (*run)(AppCore& core, const WindowPtr& window);
};

// find_command searches this table linearly and takes the first matching name, so each name must
// appear once. Two names share toggle_maximize.
constexpr WindowCommand WINDOW_COMMANDS[] = {
    {"minimize", send<WindowMessage::Minimize>},
    {"unminimize", send<WindowMessage::Unminimize>},
    {"maximize", send<WindowMessage::Maximize>},
    {"unmaximize", send<WindowMessage::Unmaximize>},
    {"show", send<WindowMessage::Show>},
    {"hide", send<WindowMessage::Hide>},
    {"set_focus", send<WindowMessage::SetFocus>},
    {"toggle_maximize", toggle_maximize},
    // The drag region's double click.
    {"internal_toggle_maximize", toggle_maximize},
    {"close", close},
    {"start_dragging", start_dragging},
    {"is_maximized", answer<&WindowImpl::is_maximized>},
    {"is_minimized", answer<&WindowImpl::is_minimized>},
    {"is_visible", answer<&WindowImpl::is_visible>},
    {"scale_factor", answer<&WindowImpl::scale_factor>},
    {"inner_size", inner_size},
};

// ---- the application commands: one build-time value each ----

struct AppCommand {
    std::string_view name;
    // A pointer to one string member of AppManifest, read from the running configuration on every
    // call.
    std::string AppManifest::*value;
};

constexpr AppCommand APP_COMMANDS[] = {
    {"version", &AppManifest::version},
    {"name", &AppManifest::product_name},
    {"identifier", &AppManifest::identifier},
};

// A linear search over a fixed array. It returns null when no row's name matches, which is how the
// facilities tell that a command is not theirs.
template <class Row, std::size_t N>
const Row* find_command(const Row (&table)[N], std::string_view name) {
    const auto* row = std::find_if(std::begin(table), std::end(table),
                                   [&](const Row& r) { return r.name == name; });
    return row == std::end(table) ? nullptr : row;
}

class WindowFacility final : public Facility {
  public:
    // Returns false only for names not in the table, leaving the command to another facility. Once
    // a name matches, it always responds and returns true, even when the window cannot be
    // resolved.
    bool handle_command(const CommandCall& call, std::string_view command) override {
        const WindowCommand* row = find_command(WINDOW_COMMANDS, command);
        if (!row)
            return false;
        auto window = target_window(call);
        if (!window)
            respond_with(call, std::unexpected(window.error()));
        else
            respond_with(call, row->run(call.app().core(detail::host_key), *window));
        return true;
    }
};

class AppFacility final : public Facility {
  public:
    bool handle_command(const CommandCall& call, std::string_view command) override {
        const AppCommand* row = find_command(APP_COMMANDS, command);
        if (!row)
            return false;
        const AppManifest& config = call.app().core(detail::host_key).context.config;
        respond_with(call, nlohmann::json(config.*(row->value)));
        return true;
    }
};

}  // namespace

std::unique_ptr<Facility> make_window_facility() {
    return std::make_unique<WindowFacility>();
}

std::unique_ptr<Facility> make_app_facility() {
    return std::make_unique<AppFacility>();
}

}  // namespace host::detail
