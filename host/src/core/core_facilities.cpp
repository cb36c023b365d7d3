// The host's own facilities that pages use: window requests and getters on a window found by
// label (the calling window when none is given), and the application's name, version and id.
#include "core/app_core.hpp"

namespace host::detail {

namespace {

Result<std::shared_ptr<WindowImpl>> target_window(const CommandCall& call) {
    auto label = read_command_argument<std::optional<std::string>>(call, "label");
    if (!label)
        return std::unexpected(label.error());
    const std::string& wanted = label->value_or(call.window_label());
    auto window = call.app().core(detail::host_key).window(wanted);
    if (!window || window->destroyed)
        return std::unexpected(window_gone(wanted));
    return window;
}

using WindowCommand =
    std::function<Result<nlohmann::json>(AppCore& core, const std::shared_ptr<WindowImpl>& window)>;

void add_window_command(CommandTableFacility& facility, std::string name, WindowCommand command) {
    facility.add(std::move(name), [command = std::move(command)](const CommandCall& call) {
        auto window = target_window(call);
        if (!window) {
            respond_with(call, std::unexpected(window.error()));
            return;
        }
        respond_with(call, command(call.app().core(detail::host_key), *window));
    });
}

Result<nlohmann::json> null_or_error(const Status& status) {
    if (!status)
        return std::unexpected(status.error());
    return nlohmann::json(nullptr);
}

template <class T>
Result<nlohmann::json> value_or_error(const Result<T>& value) {
    if (!value)
        return std::unexpected(value.error());
    return nlohmann::json(*value);
}

Result<nlohmann::json> toggle_maximize(const std::shared_ptr<WindowImpl>& window) {
    auto maximized = window->is_maximized();
    if (!maximized)
        return std::unexpected(maximized.error());
    return null_or_error(
        window->send_message(*maximized ? WindowMessage::Unmaximize : WindowMessage::Maximize));
}

}  // namespace

std::unique_ptr<Facility> make_window_facility() {
    auto facility = std::make_unique<CommandTableFacility>();
    const std::pair<const char*, WindowMessage> messages[] = {
        {"minimize", WindowMessage::Minimize},  {"unminimize", WindowMessage::Unminimize},
        {"maximize", WindowMessage::Maximize},  {"unmaximize", WindowMessage::Unmaximize},
        {"show", WindowMessage::Show},          {"hide", WindowMessage::Hide},
        {"set_focus", WindowMessage::SetFocus},
    };
    for (const auto& [name, message] : messages) {
        add_window_command(*facility, name,
                           [message](AppCore&, const std::shared_ptr<WindowImpl>& window) {
                               return null_or_error(window->send_message(message));
                           });
    }
    for (const char* name : {"toggle_maximize", "internal_toggle_maximize"}) {
        add_window_command(*facility, name,
                           [](AppCore&, const std::shared_ptr<WindowImpl>& window) {
                               return toggle_maximize(window);
                           });
    }
    add_window_command(*facility, "close",
                       [](AppCore& core, const std::shared_ptr<WindowImpl>& window) {
                           auto closed = core.close_window(window);
                           if (!closed)
                               return Result<nlohmann::json>(std::unexpected(closed.error()));
                           return Result<nlohmann::json>(nlohmann::json(nullptr));
                       });
    add_window_command(*facility, "start_dragging",
                       [](AppCore&, const std::shared_ptr<WindowImpl>& window) {
                           return null_or_error(window->start_dragging());
                       });
    add_window_command(*facility, "is_maximized",
                       [](AppCore&, const std::shared_ptr<WindowImpl>& window) {
                           return value_or_error(window->is_maximized());
                       });
    add_window_command(*facility, "is_minimized",
                       [](AppCore&, const std::shared_ptr<WindowImpl>& window) {
                           return value_or_error(window->is_minimized());
                       });
    add_window_command(*facility, "is_visible",
                       [](AppCore&, const std::shared_ptr<WindowImpl>& window) {
                           return value_or_error(window->is_visible());
                       });
    add_window_command(*facility, "scale_factor",
                       [](AppCore&, const std::shared_ptr<WindowImpl>& window) {
                           return value_or_error(window->scale_factor());
                       });
    add_window_command(*facility, "inner_size",
                       [](AppCore&, const std::shared_ptr<WindowImpl>& window) {
                           auto size = window->inner_size();
                           if (!size)
                               return Result<nlohmann::json>(std::unexpected(size.error()));
                           return Result<nlohmann::json>(
                               nlohmann::json{{"width", size->width}, {"height", size->height}});
                       });
    return facility;
}

std::unique_ptr<Facility> make_app_facility() {
    auto facility = std::make_unique<CommandTableFacility>();
    facility->add("version", [](const CommandCall& call) {
        const AppContext& context = call.app().core(detail::host_key).context;
        respond_with(call, nlohmann::json(context.config.version));
    });
    facility->add("name", [](const CommandCall& call) {
        respond_with(call,
                     nlohmann::json(call.app().core(detail::host_key).context.config.product_name));
    });
    facility->add("identifier", [](const CommandCall& call) {
        respond_with(call,
                     nlohmann::json(call.app().core(detail::host_key).context.config.identifier));
    });
    return facility;
}

}  // namespace host::detail
