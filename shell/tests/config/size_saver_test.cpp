// The saver thread of the window size: only the newest size is saved, sizes never go back,
// a flush waits for the pending save but not for ever, and a failing save is reported and
// does not stop the saves after it.
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config/size_saver.hpp"

namespace kiv {
namespace {

using namespace std::chrono_literals;

// A save that takes a while, as one with a flush to the disk does, and remembers its sizes.
class RecordingSave {
  public:
    // Saves take 5 ms by default so that records keep arriving while a save runs; 0 ms is passed
    // where timing does not matter.
    explicit RecordingSave(std::chrono::milliseconds takes = 5ms) : takes_(takes) {}
    SizeSaver::Save function() {
        // The lambda captures this, so each test declares the RecordingSave before the saver. The
        // saver is then destroyed first, while this is still valid.
        return [this](double width, double height) {
            std::this_thread::sleep_for(takes_);
            std::lock_guard lock(mutex_);
            saved_.push_back({width, height});
        };
    }
    // Returns a copy under the lock, since the saver's thread may still be appending.
    std::vector<std::pair<double, double>> saved() {
        std::lock_guard lock(mutex_);
        return saved_;
    }

  private:
    std::chrono::milliseconds takes_;
    std::mutex mutex_;
    std::vector<std::pair<double, double>> saved_;
};

struct Reports {
    std::mutex mutex;
    std::vector<std::string> lines;
    SizeSaver::Report function() {
        // Called from the saver's thread, so every append is done under the lock.
        return [this](std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
        };
    }
};

TEST(SizeSaver, ABurstEndsWithTheNewestSizeSavedAndNeverGoesBack) {
    RecordingSave save;
    Reports reports;
    // Sizes are saved at most once per 20 ms, so a burst of records should merge into a few saves.
    SizeSaver saver(save.function(), reports.function(), 20ms);
    constexpr int EVENTS = 200;
    for (int i = 0; i < EVENTS; ++i) {
        saver.record(1000 + i, 700);
        // Pausing 1 ms every tenth record spreads the burst over several intervals, so more than
        // one save happens.
        if (i % 10 == 0)
            std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(saver.flush(10s));
    const auto saved = save.saved();
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.back(), std::make_pair(1000.0 + EVENTS - 1, 700.0));
    // Fewer than 50 saves for 200 records shows the saver merged them.
    EXPECT_LT(saved.size(), static_cast<std::size_t>(EVENTS / 4)) << "sizes were not merged";
    // Widths only grow during the burst, so any older size saved after a newer one shows as a
    // non-increasing pair.
    for (std::size_t i = 1; i < saved.size(); ++i)
        EXPECT_LT(saved[i - 1].first, saved[i].first) << "an older size after a newer one";
    EXPECT_TRUE(reports.lines.empty());
}

TEST(SizeSaver, TheFirstSizeAfterAQuietSpellIsSavedWithoutAFlush) {
    RecordingSave save(0ms);
    Reports reports;
    // With a 10 s interval, only the rule that the first size after a quiet spell is saved at once
    // can make this pass before the deadline.
    SizeSaver saver(save.function(), reports.function(), 10s);
    saver.record(1200, 800);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (save.saved().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(save.saved(), (std::vector<std::pair<double, double>>{{1200, 800}}));
}

TEST(SizeSaver, AFlushCutsTheIntervalShortAndTheEndSavesWhatIsPending) {
    RecordingSave save(0ms);
    Reports reports;
    {
        SizeSaver saver(save.function(), reports.function(), 1h);
        saver.record(1, 1);
        ASSERT_TRUE(saver.flush(10s));
        // The second record falls within the hour after the first save, so only the flush can save
        // it now.
        saver.record(2, 2);  // would wait an hour for its turn
        ASSERT_TRUE(saver.flush(10s));
        // This size is left pending when the scope ends, and it must still appear among the saved
        // sizes.
        saver.record(3, 3);
    }
    EXPECT_EQ(save.saved(), (std::vector<std::pair<double, double>>{{1, 1}, {2, 2}, {3, 3}}));
}

TEST(SizeSaver, AFlushGivesUpOnASaveThatHangs) {
    std::atomic<bool> release{false};
    Reports reports;
    auto saver = std::make_unique<SizeSaver>(
        [&](double, double) {
            while (!release.load())
                std::this_thread::sleep_for(1ms);
        },
        reports.function());
    saver->record(1, 1);
    const auto start = std::chrono::steady_clock::now();
    // The save never returns while release is false, so the flush has to give up after its timeout
    // and report false.
    EXPECT_FALSE(saver->flush(100ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    // Releasing the save lets the second flush succeed and lets the saver be destroyed without
    // waiting on a blocked save.
    release = true;
    EXPECT_TRUE(saver->flush(10s));
}

TEST(SizeSaver, AFailingSaveIsReportedAndTheNextSaveStillRuns) {
    RecordingSave recorded(0ms);
    Reports reports;
    auto record = recorded.function();
    SizeSaver saver(
        [&](double width, double height) {
            // The first size throws, so its failure must be reported and the saver must go on to
            // run the second save.
            if (width < 0)
                throw std::runtime_error("disk on fire");
            record(width, height);
        },
        reports.function());
    saver.record(-1, 1);
    ASSERT_TRUE(saver.flush(10s));
    saver.record(1500, 900);
    ASSERT_TRUE(saver.flush(10s));
    EXPECT_EQ(recorded.saved(), (std::vector<std::pair<double, double>>{{1500, 900}}));
    // The report callback appends from the saver's thread, so the lines are read under the same
    // lock.
    std::lock_guard lock(reports.mutex);
    EXPECT_EQ(reports.lines,
              std::vector<std::string>{"[config] saving the window size failed: disk on fire"});
}

}  // namespace
}  // namespace kiv
