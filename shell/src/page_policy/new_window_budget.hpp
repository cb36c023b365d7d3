// How many new tabs one page may open: one a second. A click that runs window.open in a loop,
// from the page or from any of its frames, opens one tab; the rest are refused.
#pragma once

#include "page_policy/rate_budget.hpp"

namespace kiv {

class NewWindowBudget : public RateBudget {
  public:
    static constexpr Clock::duration PERIOD = std::chrono::seconds(1);
    NewWindowBudget() : RateBudget(PERIOD) {}
};

}  // namespace kiv
