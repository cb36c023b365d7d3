// Main-thread semantics on the sim loop: at once on the main thread, queued from elsewhere,
// getters and creations waiting for the answer, and a failed post reported as an error.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host/host.hpp"
#include "host/sim.hpp"

namespace {

using namespace host;

struct MainThreadTest : ::testing::Test {
    std::unique_ptr<sim::TestApp> app;
    void start() {
        auto builder = create_application_builder();
        set_setup_step(builder, [](const AppHandle& handle) -> host::Status {
            auto window = create_webview_window(
                handle, WindowConfig{"main", "index.html", "Test", {800, 600}, true, false});
            if (!window)
                return std::unexpected(window.error());
            return {};
        });
        app = std::make_unique<sim::TestApp>(std::move(builder), sim::make_test_context());
        ASSERT_TRUE(app->wait_until_ready());
    }
};

TEST_F(MainThreadTest, TaskFromMainThreadRunsBeforeTheCallReturnsAndFromElsewhereIsQueued) {
    start();
    const AppHandle handle = app->app();
    // On the main thread: the inner task has run when run_on_main_thread returns.
    bool inner_ran_before_return = false;
    bool on_main = false;
    ASSERT_TRUE(app->sim().run_on_loop([&] {
        on_main = is_main_thread(handle);
        bool ran = false;
        ASSERT_TRUE(run_on_main_thread(handle, [&] { ran = true; }));
        inner_ran_before_return = ran;
    }));
    EXPECT_TRUE(on_main);
    EXPECT_TRUE(inner_ran_before_return);

    // From another thread: queued behind a task that holds the loop, so not run yet on return.
    std::atomic<bool> release{false}, blocker_running{false}, queued_ran{false};
    ASSERT_TRUE(run_on_main_thread(handle, [&] {
        blocker_running = true;
        while (!release)
            std::this_thread::yield();
    }));
    while (!blocker_running)
        std::this_thread::yield();
    EXPECT_FALSE(is_main_thread(handle));
    ASSERT_TRUE(run_on_main_thread(handle, [&] { queued_ran = true; }));
    EXPECT_FALSE(queued_ran.load());
    release = true;
    ASSERT_TRUE(app->sim().sync());
    EXPECT_TRUE(queued_ran.load());
}

TEST_F(MainThreadTest, GettersAndCreationOffTheMainThreadWaitForTheAnswer) {
    sim::prepare()->set_scale_factor("main", 2.0);
    start();
    auto window = find_window_by_label(app->app(), "main");
    ASSERT_TRUE(window);
    // A plain request from here is only posted; the getter after it waits, so it sees it done.
    ASSERT_TRUE(send_window_message(*window, WindowMessage::Maximize));
    auto maximized = is_window_maximized(*window);
    ASSERT_TRUE(maximized);
    EXPECT_TRUE(*maximized);
    auto scale = window_scale_factor(*window);
    ASSERT_TRUE(scale);
    EXPECT_EQ(*scale, 2.0);
    auto size = window_inner_size(*window);
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, (PhysicalSize{1600, 1200}));

    auto url = parse_url("https://example.com/");
    ASSERT_TRUE(url);
    auto webview = add_child_webview(*window, webview_builder("tab-1", *url), {0, 87}, {800, 513});
    ASSERT_TRUE(webview) << describe_host_error(webview.error());
    EXPECT_EQ(webview_window_label(*webview), "main");
    auto record = app->sim().webview("tab-1");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->url, "https://example.com/");
    EXPECT_EQ(record->position.y, 87);
}

TEST_F(MainThreadTest, FailedPostIsAnErrorAndFailedGetterPassesTheHostError) {
    start();
    auto window = find_window_by_label(app->app(), "main");
    ASSERT_TRUE(window);
    app->sim().fail(sim::Request::Post);
    auto posted = run_on_main_thread(app->app(), [] {});
    ASSERT_FALSE(posted);
    EXPECT_EQ(posted.error().kind, ErrorKind::PostFailed);
    auto size = window_inner_size(*window);
    ASSERT_FALSE(size);
    EXPECT_EQ(size.error().kind, ErrorKind::PostFailed);
    app->sim().heal_all();

    app->sim().fail(sim::Request::InnerSize, "main");
    size = window_inner_size(*window);
    ASSERT_FALSE(size);
    EXPECT_EQ(describe_host_error(size.error()), "sim: inner size failed");
}

TEST_F(MainThreadTest, WaitingCallerIsReleasedWhenTheLoopEndsBeforeItsTurn) {
    start();
    auto window = find_window_by_label(app->app(), "main");
    ASSERT_TRUE(window);
    std::atomic<bool> holding{false};
    // The loop's last task holds it while a getter queues behind it, then the loop ends.
    ASSERT_TRUE(run_on_main_thread(app->app(), [&] {
        holding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }));
    while (!holding)
        std::this_thread::yield();
    std::thread stopper([&] { app->stop(); });
    auto maximized = is_window_maximized(*window);
    stopper.join();
    // Either it ran before the end or it was dropped; it never hangs.
    if (!maximized) {
        EXPECT_EQ(maximized.error().kind, ErrorKind::PostFailed);
    }
}

TEST(TestAppTest, StopRightAfterTheStartEndsTheLoop) {
    for (int i = 0; i < 20; ++i) {
        sim::TestApp app(create_application_builder(), sim::make_test_context());
        EXPECT_EQ(app.stop(), 0);
    }
}

}  // namespace
