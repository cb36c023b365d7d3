// The cost of one save_window_size, which the shell makes on every resize event of the main
// window: a whole load, the write of the new text to a temporary file, its flush, and the
// rename over the per-user file. Runs on a real folder (KIV_BENCH_DIR, else the system's
// temporary folder), since the flush to the disk is most of the cost.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "config/config.hpp"

namespace {

namespace fs = std::filesystem;

fs::path bench_root() {
    const char* chosen = std::getenv("KIV_BENCH_DIR");
    std::string pattern =
        ((chosen != nullptr && *chosen != '\0') ? fs::path(chosen) : fs::temp_directory_path()) /
        "kiv-config-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    return pattern;
}

void BM_SaveWindowSize(benchmark::State& state) {
    const fs::path root = bench_root();
    kiv::RealConfigFs files({std::nullopt, root});
    (void)kiv::load_config(files);  // the first start writes the default text
    double width = 1200;
    for (auto _ : state) {
        width = width >= 1900 ? 1200 : width + 0.5;
        kiv::save_window_size(files, width, 864);
    }
    fs::remove_all(root);
}
BENCHMARK(BM_SaveWindowSize)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

// The read half of a save alone: reading, parsing and converting the file.
void BM_LoadConfig(benchmark::State& state) {
    const fs::path root = bench_root();
    kiv::RealConfigFs files({std::nullopt, root});
    (void)kiv::load_config(files);
    for (auto _ : state) {
        benchmark::DoNotOptimize(kiv::load_config(files));
    }
    fs::remove_all(root);
}
BENCHMARK(BM_LoadConfig)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
