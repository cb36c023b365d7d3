/*
 * Saves the window size on a thread of its own, and record, flush and that thread all meet at one
 * mutex. record leaves the newest size in pending_ and wakes the thread. The thread takes that
 * size, saves it outside the lock, and then spaces the next save by interval_. flush counts itself
 * in flushes_waiting_ to cut that spacing short, then waits on settled_ until nothing is pending
 * or being saved.
 */
#include "config/size_saver.hpp"

#include <pthread.h>
#include <unistd.h>

#include <exception>
#include <string>
#include <system_error>
#include <utility>

namespace kiv {

namespace {

constexpr char THREAD_NAME[] = "config-saver";

}  // namespace

SizeSaver::SizeSaver(Save save, Report report, std::chrono::milliseconds interval)
    : save_(std::move(save)), report_(std::move(report)), interval_(interval), owner_(::getpid()) {
    try {
        thread_ = std::thread([this] { run(); });
        ::pthread_setname_np(thread_.native_handle(), THREAD_NAME);
    } catch (const std::system_error& e) {
        // Saving on the caller's thread is slow, but loses no size.
        report_(std::string("[config] the window size is saved on the main thread: no saver "
                            "thread (") +
                e.what() + ")");
    }
}

SizeSaver::~SizeSaver() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void SizeSaver::record(double width, double height) {
    // Without a thread, the size is saved here at once, on the caller's thread.
    if (!thread_.joinable()) {
        save_guarded({width, height});
        return;
    }
    {
        std::lock_guard lock(mutex_);
        pending_ = Size{width, height};
    }
    wake_.notify_one();
}

bool SizeSaver::flush(std::chrono::milliseconds bound) {
    if (::getpid() != owner_ || !thread_.joinable())
        return true;
    std::unique_lock lock(mutex_);
    ++flushes_waiting_;
    wake_.notify_one();
    const bool done = settled_.wait_for(lock, bound, [&] { return !pending_ && !saving_; });
    --flushes_waiting_;
    return done;
}

void SizeSaver::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return pending_ || stopping_; });
        // A wake with no size pending can only be the end, and a pending size is still saved
        // before the loop returns, which is how the destructor's save happens.
        if (!pending_)
            return;
        // Sizes that come in meanwhile replace the pending one; a flush or the end stops the wait.
        wake_.wait_until(lock, next_save_, [&] { return flushes_waiting_ > 0 || stopping_; });
        const Size size = *pending_;
        pending_.reset();
        saving_ = true;
        lock.unlock();
        save_guarded(size);
        lock.lock();
        saving_ = false;
        // next_save_ starts at the clock's epoch, so the first size waits for nothing. With a 200
        // ms interval, sizes that arrive within 200 ms of a save's end are held until then, and
        // only the newest is saved.
        next_save_ = std::chrono::steady_clock::now() + interval_;
        settled_.notify_all();
    }
}

void SizeSaver::save_guarded(Size size) {
    try {
        save_(size.width, size.height);
    } catch (const std::exception& e) {
        report_(std::string("[config] saving the window size failed: ") + e.what());
    } catch (...) {
        report_("[config] saving the window size failed");
    }
}

}  // namespace kiv
