// The constant data the build compiles into the shell: the page API scripts, the default
// window icon's pixels and the resolved access rules (each generated from its inputs).
#pragma once

#include <span>
#include <string_view>

#include "host/access.hpp"
#include "host/context.hpp"

namespace kiv {

// The host's page API, then the link opener's, the process facility's and the updater's.
std::span<const std::string_view> page_api_scripts();

// The 16-pixel image of icons/icon.ico as RGBA rows from the top.
host::IconImage default_window_icon_image();

// The grants resolved from the permission manifests and the two capabilities.
const host::AccessRulesSpec& resolved_access_rules();

}  // namespace kiv
