/*
 * Checks a loaded record against the limits that the field table gives the window size and the
 * name. Each value out of bounds is replaced by its default, and each replacement is described in
 * one line of text. The limits are looked up at compile time, so a change to the table changes
 * these checks as well.
 */
#include "config/config_checks.hpp"

#include <charconv>

namespace kiv {

namespace {

constexpr auto NAME = described_field<&AppSection::name>();
constexpr auto WIDTH = described_field<&WindowSection::width>();
constexpr auto HEIGHT = described_field<&WindowSection::height>();
// The message prints WIDTH's maximum for both sides, which holds only while the two maximums
// agree.
static_assert(WIDTH.limits.maximum == HEIGHT.limits.maximum,
              "the size line names one maximum for both sides");

// The shortest text that reads back to the value, so 3e9 and 0.4 show as written.
std::string number_text(double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc{} ? std::string(buffer, end) : std::string("?");
}

}  // namespace

bool is_usable_window_width(double width) {
    return WIDTH.limits.admits(width);
}

bool is_usable_window_height(double height) {
    return HEIGHT.limits.admits(height);
}

std::vector<std::string> replace_unusable_values(AppConfig& config) {
    std::vector<std::string> lines;
    const WindowSection defaults;
    WindowSection& window = config.window;
    const bool width_ok = is_usable_window_width(window.width);
    const bool height_ok = is_usable_window_height(window.height);
    if (!width_ok || !height_ok) {
        // One line covers both sides. A width of 50 with a height of 600 fails only on the width,
        // so only the width takes its default, and the line quotes the 600 unchanged.
        std::string line = "the window size " + number_text(window.width) + " x " +
                           number_text(window.height) + " is not one a window can have (" +
                           number_text(WIDTH.limits.minimum) + " x " +
                           number_text(HEIGHT.limits.minimum) + " to " +
                           number_text(WIDTH.limits.maximum) + " on each side); ";
        if (!width_ok) {
            window.width = defaults.width;
        }
        if (!height_ok) {
            window.height = defaults.height;
        }
        line += "using " + number_text(window.width) + " x " + number_text(window.height);
        lines.push_back(std::move(line));
    }
    // Only the byte count is limited here: a name of 2000 bytes is reported with its length and
    // replaced by the default name.
    if (!NAME.limits.admits(config.app.name)) {
        lines.push_back("the name is " + std::to_string(config.app.name.size()) +
                        " bytes long, more than " + std::to_string(NAME.limits.max_bytes) +
                        "; using \"" + default_app_name() + "\"");
        config.app.name = default_app_name();
    }
    return lines;
}

}  // namespace kiv
