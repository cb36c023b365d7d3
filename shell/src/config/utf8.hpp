// The UTF-8 check that a configuration file's bytes and the record's texts must pass before
// they are parsed or written.
#pragma once

#include <string_view>

namespace kiv {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

}  // namespace kiv
