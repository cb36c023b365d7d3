// Trimming of Unicode white space (the White_Space property) from both ends of UTF-8 text,
// for page titles and theme probe results, which may carry any kind of blank.
#pragma once

#include <string_view>

namespace kiv {

// The text without the Unicode white space at its ends; bytes that are not valid UTF-8
// count as ordinary characters.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace kiv
