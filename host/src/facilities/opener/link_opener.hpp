// The link opener's platform side on Linux: its page script, and opening an address with the
// desktop's default handler through GIO.
#pragma once

#include <string_view>

#include "host/data.hpp"
#include "host/error.hpp"

namespace host::facilities {

// The page script that catches link clicks meant for a new window and hands them to
// `plugin:opener|open_url` (injected into the top frame of every page when switched on).
std::string_view link_opener_page_script();

// Opens the address with the default handler of its scheme. The address reaches the handler as
// one argument: no shell ever sees it. Callers check the opener's scope first.
Status open_with_default_handler(const Url& url);

}  // namespace host::facilities
