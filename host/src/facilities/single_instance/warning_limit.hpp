// Keeps a flood of bad peers from flooding standard error: at most WARNING_LINES lines in any
// second. Once one is left out, the rest are only counted until the last line written is a
// second old; then the count goes out in one line (and at the end), so nothing is left out
// without a word and a steady flood gives one count a second, not a count for every gap.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace host::facilities {

class WarningLimit {
  public:
    using Clock = std::chrono::steady_clock;
    // How many warnings go out in any second.
    static constexpr std::size_t WARNING_LINES = 5;

    explicit WarningLimit(const std::function<void(std::string)>& sink) : sink_(sink) {}

    void warn(std::string line);
    // Writes the count of what was left out once its time has come.
    void flush(Clock::time_point now);
    // When `flush` will write the count it holds.
    std::optional<Clock::time_point> due() const;
    // The listener ends: a count still held goes out now.
    void finish();

  private:
    static constexpr auto SPAN = std::chrono::seconds(1);

    void write(std::string line, Clock::time_point now);
    void write_count(Clock::time_point now);

    const std::function<void(std::string)>& sink_;
    std::array<Clock::time_point, WARNING_LINES> written_{};
    std::size_t next_ = 0;
    std::size_t count_ = 0;
    std::uint64_t left_out_ = 0;
};

}  // namespace host::facilities
