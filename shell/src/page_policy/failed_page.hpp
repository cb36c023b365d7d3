// The page the shell shows in a view whose page could not be shown: what went wrong in plain
// Portuguese, the address, and a button that tries the address again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/page_policy.hpp"

namespace kiv {

// The reason in the words the page uses for it.
std::string_view failure_reason_text(host::PageFailureReason reason);

// The whole document for the failure. The address is the only text in it that a page or a
// server controls, and it goes in escaped.
std::string failed_page_html(const host::PageFailure& failure);

// The failed-page handler of the chrome's view and of every tab's: always a page of the shell.
std::optional<std::string> on_failed_page(const host::PageFailure& failure);

}  // namespace kiv
