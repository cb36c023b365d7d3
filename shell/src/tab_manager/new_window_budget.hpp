// How many new tabs one page may open: one a second. A click that runs window.open in a loop,
// from the page or from any of its frames, opens one tab; the rest are refused.
#pragma once

#include <chrono>
#include <optional>

namespace kiv {

class NewWindowBudget {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration PERIOD = std::chrono::seconds(1);

    // Refuse is the first refusal since the last tab granted, worth one line on standard error;
    // RefuseQuietly the ones after it, so a loop does not flood the error output either.
    enum class Verdict { Open, Refuse, RefuseQuietly };
    Verdict admit(Clock::time_point now);

  private:
    std::optional<Clock::time_point> last_open_;
    bool refused_ = false;
};

}  // namespace kiv
