// One whole layout of the main window with 50 tabs on the sim backend, timed on the main
// thread where it always runs (the post to the loop is not counted).
#include <chrono>
#include <memory>

#include <benchmark/benchmark.h>

#include "host/sim.hpp"
#include "host/window.hpp"
#include "main_window/layout.hpp"
#include "state/shell_state.hpp"
#include "tab_operations/tab_operations.hpp"
#include "theme/theme_values.hpp"

namespace {

void BM_apply_layout_50_tabs(benchmark::State& bench) {
    // The manager is made inside the set-up step, which runs on the main thread after the builder
    // is handed away. This shared slot is copied into the step's closure so the benchmark can
    // reach the manager afterwards.
    auto manager_slot = std::make_shared<std::shared_ptr<kiv::TabManager>>();
    host::ApplicationBuilder builder = host::create_application_builder();
    host::set_setup_step(builder, [manager_slot](const host::AppHandle& app) -> host::Status {
        kiv::AppConfig config;
        config.window.remember_size = false;
        auto window = host::create_webview_window(app, {.label = kiv::MAIN_LABEL,
                                                        .page = "index.html",
                                                        .title = "bench",
                                                        .inner_size = {1280, 800},
                                                        .decorations = false});
        // On failure the step returns before the manager is made, so the slot stays null.
        if (!window)
            return std::unexpected(window.error());
        *manager_slot = std::make_shared<kiv::TabManager>(app, config);
        (void)host::manage_state(app,
                                 std::make_shared<kiv::ShellState>(config, *manager_slot, "light"));
        return {};
    });
    host::sim::TestApp app(std::move(builder), host::sim::make_test_context());
    if (!app.wait_until_ready()) {
        bench.SkipWithError("the application did not start");
        return;
    }
    // This relies on the set-up step having filled the slot by the time the application reports
    // ready.
    kiv::TabManager& manager = **manager_slot;
    // Each tab gets its own host, from tab0.example to tab49.example. If any tab fails to open,
    // the run ends with an error instead of timing fewer than 50 tabs.
    for (int i = 0; i < 50; ++i) {
        if (!create_tab(manager, "https://tab" + std::to_string(i) + ".example/")) {
            bench.SkipWithError("a tab could not be opened");
            return;
        }
    }
    app.sim().sync();

    for (auto _ : bench) {
        std::chrono::steady_clock::duration took{};
        // Only the call inside the loop task is timed, so posting the task and waiting for it stay
        // out of the figure.
        app.sim().run_on_loop([&] {
            auto start = std::chrono::steady_clock::now();
            auto laid_out = kiv::apply_layout(manager);
            took = std::chrono::steady_clock::now() - start;
            benchmark::DoNotOptimize(laid_out);
        });
        // With manual time, this in-loop duration is the only time the iteration reports.
        bench.SetIterationTime(std::chrono::duration<double>(took).count());
    }
}

BENCHMARK(BM_apply_layout_50_tabs)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
