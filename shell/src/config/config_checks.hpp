// The limits a loaded configuration must keep before the program builds a window from it:
// sizes a window can take and a name a window system accepts as a title, as the fields
// describe them.
#pragma once

#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "config/config_fields.hpp"

namespace kiv {

bool is_usable_window_width(double width);
bool is_usable_window_height(double height);

// Replaces each value of `config` that breaks its field's limits by its default and returns one
// line per kind of replacement (the size, the name) saying what was replaced; empty when all kept.
std::vector<std::string> replace_unusable_values(AppConfig& config);

}  // namespace kiv
