// Turns the bytes of a config.toml into an AppConfig: the UTF-8 check, the TOML parse and the
// conversion of the parsed document, section by section as config_fields.hpp describes them.
#pragma once

#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "config/toml.hpp"

#include "config/app_config.hpp"

namespace kiv {

// The whole way from a file's bytes to its record. A leading byte-order mark is skipped; text
// that is not UTF-8, not TOML or not convertible gives an error.
Expected<AppConfig> read_config_text(std::string_view bytes);

// Absent sections and keys take their defaults; a value of the wrong kind is an error naming
// its section and key.
Expected<AppConfig> read_app_config(const toml::table& document);

}  // namespace kiv
