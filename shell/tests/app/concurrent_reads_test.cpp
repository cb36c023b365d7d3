// The context's rules and assets are read from many threads at once without a lock: checks
// and decodings that overlap give the same answers as alone.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app_context.hpp"

namespace {

TEST(ConcurrentReads, ChecksAndDecodingsOverlapSafely) {
    const host::AppContext context = kiv::build_app_context(kiv::embedded_asset_table()).value();
    const host::Url home = *host::parse_url("https://www.kiv.example/app/dashboard");
    std::string script;
    for (const auto& asset : kiv::embedded_asset_table().slots)
        if (asset.key.ends_with(".js"))
            script = asset.key;
    const auto expected = context.assets->get(script);
    ASSERT_TRUE(expected);

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const host::CallerInfo tab{"tab-1", "main", false, &home};
                const host::CallerInfo chrome{"main", "main", true, nullptr};
                if (!context.access->check(tab, "set_app_theme"))
                    ++wrong;
                if (context.access->check(chrome, "set_app_theme"))
                    ++wrong;
                if (i % 50 == t % 50 && context.assets->get(script) != expected)
                    ++wrong;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
