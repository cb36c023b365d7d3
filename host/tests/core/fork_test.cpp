// The runtime in a forked child (gtest's default "fast" death tests fork without exec): the
// child gets working pools of its own instead of the parent's vanished threads.
#include <gtest/gtest.h>

#include <future>
#include "host/process.hpp"

#include "host/runtime.hpp"

namespace {

using namespace host;

TEST(RuntimeForkDeathTest, ForkedChildRunsTasksAndBlockingJobs) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' allocators are not safe to fork while other threads run: the child can
    // hang on a lock a parent thread held, whatever the runtime does.
    GTEST_SKIP() << "fork without exec is not reliable under a sanitizer";
#endif
    GTEST_FLAG_SET(death_test_style, "fast");
    // The parent's pools exist and are busy before the fork.
    ASSERT_EQ(await_task_result(spawn_blocking_task<int>([] { return 1; })).value_or(0), 1);
    std::mutex mutex;
    std::condition_variable cv;
    bool ran = false;
    detach_task(spawn_async_task([&] {
        std::lock_guard lock(mutex);
        ran = true;
        cv.notify_all();
    }));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return ran; }));
    }
    EXPECT_EXIT(
        {
            const int value =
                await_task_result(spawn_blocking_task<int>([] { return 7; })).value_or(0);
            std::promise<int> async_value;
            detach_task(spawn_async_task([&] { async_value.set_value(value + 1); }));
            exit_process(async_value.get_future().get());
        },
        ::testing::ExitedWithCode(8), "");
}

}  // namespace
