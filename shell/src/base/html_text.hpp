// Text put into the documents the shell writes itself: whatever a page or a server controls
// goes in as text, never as markup.
#pragma once

#include <string>
#include <string_view>

namespace kiv {

// The text with &, <, >, " and ' written as character references, so it stands as text both
// in an element and in a quoted attribute value.
std::string escape_html(std::string_view text);

}  // namespace kiv
