// The window size's way to config.toml off the thread that reports it: a resize only records
// the newest size, and one saver thread of its own writes it, so no resize waits on the disk.
#pragma once

#include <sys/types.h>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace kiv {

// Saves come at most this often while sizes keep arriving (an edge drag sends one per frame);
// the first size after a quiet spell is saved at once.
inline constexpr std::chrono::milliseconds SIZE_SAVE_INTERVAL{200};

class SizeSaver {
  public:
    using Save = std::function<void(double width, double height)>;
    using Report = std::function<void(std::string_view line)>;

    // `save` runs on the saver thread, one call at a time; `report` gets one line for each
    // failure of the saver itself (a save that threw, a thread that could not start).
    SizeSaver(Save save, Report report, std::chrono::milliseconds interval = SIZE_SAVE_INTERVAL);
    // Saves what is still pending, then ends the thread.
    ~SizeSaver();
    SizeSaver(const SizeSaver&) = delete;
    SizeSaver& operator=(const SizeSaver&) = delete;

    // Never waits on the disk. A size that arrives while a save runs replaces any size still
    // waiting, so only the newest is saved, and never an older size after a newer one.
    void record(double width, double height);
    // Waits until every recorded size has been saved, or `bound` has passed; whether it got
    // there. A forked child, which has no saver thread, returns at once.
    bool flush(std::chrono::milliseconds bound);

  private:
    struct Size {
        double width;
        double height;
    };
    void run();
    void save_guarded(Size size);

    Save save_;
    Report report_;
    std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable wake_;     // the saver waits for a size, a flush or the end
    std::condition_variable settled_;  // flushes wait for the saver to be idle
    std::optional<Size> pending_;
    bool saving_ = false;
    bool stopping_ = false;
    int flushes_waiting_ = 0;
    std::chrono::steady_clock::time_point next_save_{};
    pid_t owner_;
    std::thread thread_;
};

}  // namespace kiv
