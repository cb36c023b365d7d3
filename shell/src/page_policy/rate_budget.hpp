// How often one page may do something the user did not ask for (open a tab, start a download):
// once per period; past that it is refused, and the first refusal after each grant is worth a line.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace kiv {

class RateBudget {
  public:
    using Clock = std::chrono::steady_clock;

    explicit RateBudget(Clock::duration period) : period_(period) {}

    // Refuse is the first refusal since the last grant, worth one line on standard error;
    // RefuseQuietly the ones after it, so a loop does not flood the error output either.
    enum class Verdict { Open, Refuse, RefuseQuietly };
    Verdict admit(Clock::time_point now);

  private:
    Clock::duration period_;
    std::optional<Clock::time_point> last_open_;
    bool refused_ = false;
};

// Admits now; the first refusal after a grant writes `refusal` to standard error. Whether it may.
bool admit_or_report(RateBudget& budget, std::string_view refusal);

}  // namespace kiv
