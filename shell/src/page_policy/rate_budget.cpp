/*
 * The admit method grants a use when no use was ever granted or a whole period has passed since
 * the last grant. admit_or_report turns the verdict into a yes or no and prints only the first
 * refusal.
 */
#include "page_policy/rate_budget.hpp"

#include "host/process.hpp"

namespace kiv {

RateBudget::Verdict RateBudget::admit(Clock::time_point now) {
    // With a one-second period and a grant at 0 s, a request at 0.5 s gets Refuse, one at 0.7 s
    // gets RefuseQuietly, and one at exactly 1.0 s is granted because the test is >=.
    if (!last_open_ || now - *last_open_ >= period_) {
        last_open_ = now;
        refused_ = false;
        return Verdict::Open;
    }
    if (refused_)
        return Verdict::RefuseQuietly;
    refused_ = true;
    return Verdict::Refuse;
}

bool admit_or_report(RateBudget& budget, std::string_view refusal) {
    switch (budget.admit(RateBudget::Clock::now())) {
        case RateBudget::Verdict::Open:
            return true;
        case RateBudget::Verdict::Refuse:
            host::print_to_stderr(refusal);
            return false;
        case RateBudget::Verdict::RefuseQuietly:
            return false;
    }
    // Reached only by a Verdict value outside the three enumerators; it refuses without a line.
    return false;
}

}  // namespace kiv
