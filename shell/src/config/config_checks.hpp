// The limits a loaded configuration must keep before the program builds a window from it:
// sizes a window can take and a name a window system accepts as a title.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "config/app_config.hpp"

namespace kiv {

// The chrome strip's three 46 px window buttons and its drag area must fit across.
inline constexpr double MIN_WINDOW_WIDTH = 200.0;
// The 87 px chrome strip above the smallest tab view the layout places (100 px).
inline constexpr double MIN_WINDOW_HEIGHT = 187.0;
// The largest side an X11 window can have (a signed 16-bit coordinate).
inline constexpr double MAX_WINDOW_SIZE = 32767.0;
// Far beyond any product name; a title of many megabytes is refused by the X server.
inline constexpr std::size_t MAX_NAME_BYTES = 1024;

bool is_usable_window_width(double width);
bool is_usable_window_height(double height);

// Replaces each value of `config` that breaks a limit above by its default and returns one line
// per kind of replacement (the size, the name) saying what was replaced; empty when all kept.
std::vector<std::string> replace_unusable_values(AppConfig& config);

}  // namespace kiv
