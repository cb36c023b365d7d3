/*
 * The same grant rule as RateBudget, with the period fixed at one second and no error-line helper
 * of its own.
 */
#include "tab_manager/new_window_budget.hpp"

namespace kiv {

NewWindowBudget::Verdict NewWindowBudget::admit(Clock::time_point now) {
    if (!last_open_ || now - *last_open_ >= PERIOD) {
        last_open_ = now;
        refused_ = false;
        return Verdict::Open;
    }
    if (refused_)
        return Verdict::RefuseQuietly;
    refused_ = true;
    return Verdict::Refuse;
}

}  // namespace kiv
