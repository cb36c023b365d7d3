// The single-instance listener's limit on warning lines.
#include "facilities/single_instance/warning_limit.hpp"

#include <algorithm>

namespace host::facilities {

// flush runs first, so a count that has come due goes out before this line is judged. While a
// count is held, every line is only counted, even if the window has room. Otherwise, with five
// lines written, a line is left out while the oldest of them is under a second old.
void WarningLimit::warn(std::string line) {
    const auto now = Clock::now();
    flush(now);
    if (left_out_ > 0 || (count_ == WARNING_LINES && now - written_[next_] < SPAN)) {
        ++left_out_;
        return;
    }
    write(std::move(line), now);
}

void WarningLimit::flush(Clock::time_point now) {
    if (const auto at = due(); at && now >= *at)
        write_count(now);
}

std::optional<WarningLimit::Clock::time_point> WarningLimit::due() const {
    if (left_out_ == 0)
        return std::nullopt;
    // The count is due a second after the newest line written, which is the slot just before
    // next_. For example, with lines at 0.0 to 0.4 s and a sixth left out, it is due at 1.4 s.
    return written_[(next_ + WARNING_LINES - 1) % WARNING_LINES] + SPAN;
}

void WarningLimit::finish() {
    if (left_out_ > 0)
        write_count(Clock::now());
}

void WarningLimit::write(std::string line, Clock::time_point now) {
    sink_(std::move(line));
    // Once full, `written_[next_]` is the oldest of the last WARNING_LINES lines.
    written_[next_] = now;
    next_ = (next_ + 1) % WARNING_LINES;
    count_ = std::min(count_ + 1, WARNING_LINES);
}

// The count line takes a slot in the window like any other warning.
void WarningLimit::write_count(Clock::time_point now) {
    write("single instance: left out " + std::to_string(left_out_) + " more warning" +
              (left_out_ == 1 ? "" : "s") + " (at most " + std::to_string(WARNING_LINES) +
              " lines a second)",
          now);
    left_out_ = 0;
}

}  // namespace host::facilities
