#include "config/config_checks.hpp"

#include <charconv>
#include <cmath>

namespace kiv {

namespace {

bool within(double value, double minimum) {
    return std::isfinite(value) && value >= minimum && value <= MAX_WINDOW_SIZE;
}

// The shortest text that reads back to the value, so 3e9 and 0.4 show as written.
std::string number_text(double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc{} ? std::string(buffer, end) : std::string("?");
}

}  // namespace

bool is_usable_window_width(double width) {
    return within(width, MIN_WINDOW_WIDTH);
}

bool is_usable_window_height(double height) {
    return within(height, MIN_WINDOW_HEIGHT);
}

std::vector<std::string> replace_unusable_values(AppConfig& config) {
    std::vector<std::string> lines;
    const WindowSection defaults;
    WindowSection& window = config.window;
    const bool width_ok = is_usable_window_width(window.width);
    const bool height_ok = is_usable_window_height(window.height);
    if (!width_ok || !height_ok) {
        std::string line = "the window size " + number_text(window.width) + " x " +
                           number_text(window.height) + " is not one a window can have (" +
                           number_text(MIN_WINDOW_WIDTH) + " x " + number_text(MIN_WINDOW_HEIGHT) +
                           " to " + number_text(MAX_WINDOW_SIZE) + " on each side); ";
        if (!width_ok) {
            window.width = defaults.width;
        }
        if (!height_ok) {
            window.height = defaults.height;
        }
        line += "using " + number_text(window.width) + " x " + number_text(window.height);
        lines.push_back(std::move(line));
    }
    if (config.app.name.size() > MAX_NAME_BYTES) {
        lines.push_back("the name is " + std::to_string(config.app.name.size()) +
                        " bytes long, more than " + std::to_string(MAX_NAME_BYTES) + "; using \"" +
                        default_app_name() + "\"");
        config.app.name = default_app_name();
    }
    return lines;
}

}  // namespace kiv
