// One access check against the shell's rules, and one request for the chrome page's script
// (lookup and a full Brotli decoding), as the host does them per page call and per page load.
#include <benchmark/benchmark.h>

#include "app_context.hpp"

namespace {

const host::AppContext& context() {
    static const host::AppContext built =
        kiv::build_app_context(kiv::embedded_asset_table()).value();
    return built;
}

void BM_AccessCheckChromePage(benchmark::State& state) {
    const host::CallerInfo chrome{"main", "main", true, nullptr};
    for (auto _ : state)
        benchmark::DoNotOptimize(context().access->check(chrome, "plugin:window|start_dragging"));
}
BENCHMARK(BM_AccessCheckChromePage);

// The slowest kind of check: a remote page matched against the patterns one by one.
void BM_AccessCheckRemoteTab(benchmark::State& state) {
    const host::Url home = *host::parse_url("https://www.kiv.example/app/dashboard?x=1");
    const host::CallerInfo tab{"tab-0b6e", "main", false, &home};
    for (auto _ : state)
        benchmark::DoNotOptimize(context().access->check(tab, "set_app_theme"));
}
BENCHMARK(BM_AccessCheckRemoteTab);

void BM_ScriptRequest(benchmark::State& state) {
    std::string script;
    for (const auto& asset : kiv::embedded_asset_table().slots)
        if (asset.key.ends_with(".js"))
            script = asset.key;
    const auto& provider = *context().assets;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto response = host::serve_asset(provider, script);
        bytes = response->body.size();
        benchmark::DoNotOptimize(response);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ScriptRequest);

}  // namespace

BENCHMARK_MAIN();
