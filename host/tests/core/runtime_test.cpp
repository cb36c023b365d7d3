// The runtime: blocking jobs and their join failure, named threads and their fatal stop, tasks
// on the worker pool.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <latch>
#include <stdexcept>

#include "host/runtime.hpp"

namespace {

using namespace host;

// A job's result converts to true and holds its value on success; an exception escaping the job
// becomes a JoinFailed error whose message still contains the exception's text, here "boom".
TEST(BlockingTaskTest, ValueComesBackAndAnAbnormalEndIsAJoinFailure) {
    auto ok = await_task_result(spawn_blocking_task<int>([] { return 42; }));
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, 42);

    auto failed = await_task_result(
        spawn_blocking_task<int>([]() -> int { throw std::runtime_error("boom"); }));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, ErrorKind::JoinFailed);
    EXPECT_NE(failed.error().message.find("boom"), std::string::npos);
}

TEST(BlockingTaskTest, PoolGrowsSoJobsWaitingForEachOtherAllFinish) {
    // More mutually waiting jobs than a fixed pool would have threads: a fixed pool deadlocks.
    constexpr int JOBS = 64;
    // The latch opens only after all 64 jobs have arrived, so every job must be running at the
    // same moment before any of them returns; the pool therefore has to reach at least 64 threads.
    std::latch all_started(JOBS);
    std::vector<BlockingTask<int>> tasks;
    for (int i = 0; i < JOBS; ++i) {
        tasks.push_back(spawn_blocking_task<int>([&all_started, i] {
            all_started.arrive_and_wait();
            return i;
        }));
    }
    // The jobs return 0 through 63, so a full run sums to 64 × 63 / 2 = 2016; a failed await adds
    // -1000 and makes the sum miss.
    int sum = 0;
    for (auto& task : tasks)
        sum += await_task_result(std::move(task)).value_or(-1000);
    EXPECT_EQ(sum, JOBS * (JOBS - 1) / 2);
}

TEST(AsyncTaskTest, TasksRunOnWorkersAndMayBlockThem) {
    constexpr int TASKS = 16;
    std::atomic<int> done{0};
    std::mutex mutex;
    std::condition_variable cv;
    for (int i = 0; i < TASKS; ++i) {
        detach_task(spawn_async_task([&] {
            // Every task blocks its worker in a sleep, yet all 16 must still finish within the
            // ten-second wait below.
            sleep_current_thread(0, 1'000'000);
            std::lock_guard lock(mutex);
            ++done;
            cv.notify_all();
        }));
    }
    // done changes only under the mutex, so the predicate cannot miss the last increment between
    // its check and the wait; wait_for returns false if the count is not reached within 10 s.
    std::unique_lock lock(mutex);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return done == TASKS; }));
}

TEST(NamedThreadTest, NameIsCutTo15BytesAndStackSizeIsApplied) {
    std::string name;
    std::size_t stack = 0;
    // The 22-character name must come back as its first 15 bytes, the most a Linux thread name
    // holds; the stack request is 8 << 20 bytes (8 MiB), checked as a lower bound because the
    // reported size may be larger.
    auto thread = spawn_named_thread("kiv-theme-watcher-long", std::size_t{8} << 20, [&] {
        char buffer[64] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name = buffer;
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
    });
    ASSERT_TRUE(thread);
    // The captured values are read only after the join, which orders the thread's writes to name
    // and stack before these checks.
    const ThreadJoin joined = join_thread(std::move(*thread));
    EXPECT_FALSE(joined.fatal);
    EXPECT_EQ(name, "kiv-theme-watch");
    EXPECT_GE(stack, std::size_t{8} << 20);
}

TEST(NamedThreadTest, EscapedExceptionIsAFatalStopAndAnImpossibleStackIsAnError) {
    auto thread =
        spawn_named_thread("ctx", std::nullopt, [] { throw std::runtime_error("context failed"); });
    ASSERT_TRUE(thread);
    const ThreadJoin joined = join_thread(std::move(*thread));
    EXPECT_TRUE(joined.fatal);
    EXPECT_EQ(joined.message, "context failed");

    // A one-byte stack cannot be honoured, so the spawn itself fails with a message instead of
    // running the empty body.
    auto refused = spawn_named_thread("tiny", std::size_t{1}, [] {});
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().message.empty());
}

TEST(NamedThreadTest, DetachedThreadRunsOn) {
    std::atomic<bool> ran{false};
    auto thread = spawn_named_thread("detached", std::nullopt, [&] { ran = true; });
    ASSERT_TRUE(thread);
    detach_thread(std::move(*thread));
    // Polls through up to 1000 short sleeps for the flag, since a detached thread can no longer be
    // joined.
    for (int i = 0; i < 1000 && !ran; ++i)
        sleep_current_thread(0, 1'000'000);
    EXPECT_TRUE(ran);
}

}  // namespace
