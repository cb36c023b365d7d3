// Round trip from a worker thread to the sim's main thread and back: a getter that posts and
// waits, and a plain task posted with run_on_main_thread whose end the worker waits for.
#include <benchmark/benchmark.h>

#include <future>

#include "host/host.hpp"
#include "host/sim.hpp"

namespace {

using namespace host;

std::unique_ptr<sim::TestApp> start_app() {
    auto builder = create_application_builder();
    set_setup_step(builder, [](const AppHandle& app) -> host::Status {
        auto window = create_webview_window(
            app, WindowConfig{"main", "index.html", "Bench", {800, 600}, true, false});
        if (!window)
            return std::unexpected(window.error());
        return {};
    });
    auto app = std::make_unique<sim::TestApp>(std::move(builder), sim::make_test_context());
    app->wait_until_ready();
    return app;
}

void BM_GetterRoundTrip(benchmark::State& state) {
    auto app = start_app();
    auto window = find_window_by_label(app->app(), "main");
    for (auto _ : state) {
        auto maximized = is_window_maximized(*window);
        benchmark::DoNotOptimize(maximized);
    }
    app->stop();
}
BENCHMARK(BM_GetterRoundTrip)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PostedTaskRoundTrip(benchmark::State& state) {
    auto app = start_app();
    const AppHandle handle = app->app();
    for (auto _ : state) {
        std::promise<void> done;
        (void)run_on_main_thread(handle, [&done] { done.set_value(); });
        done.get_future().wait();
    }
    app->stop();
}
BENCHMARK(BM_PostedTaskRoundTrip)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
