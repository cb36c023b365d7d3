// An edge drag of the main window replayed on the whole shell (sim backend, real config file):
// 200 resize events, a few milliseconds apart as a window manager sends them, each timed on the
// main thread where the shell handles it (the remembered size and the layout). Afterwards it
// counts how many times config.toml was written, as inotify saw it.
//
// KIV_BENCH_DIR: the folder to hold the config folder (else the system's temporary folder);
// KIV_BENCH_PACE_MS: the time between two events (default 8); KIV_BENCH_ROUNDS (default 3).
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/sim.hpp"
#include "host/window.hpp"
#include "main_window/layout.hpp"
#include "program/run_events.hpp"
#include "program/shell_builder.hpp"
#include "state/shell_state.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int EVENTS = 200;
constexpr unsigned START_WIDTH = 1000;
constexpr unsigned HEIGHT = 700;

int setting(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

fs::path make_root() {
    const char* chosen = std::getenv("KIV_BENCH_DIR");
    std::string pattern =
        ((chosen != nullptr && *chosen != '\0') ? fs::path(chosen) : fs::temp_directory_path()) /
        "kiv-drag-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        std::abort();
    return pattern;
}

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whole saves that reached config.toml: a rename over it, or a write of it in place.
int count_writes(int watch_fd) {
    int writes = 0;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t length = ::read(watch_fd, buffer, sizeof buffer);
        if (length <= 0)
            return writes;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && std::string(event->name) == "config.toml" &&
                (event->mask & (IN_MOVED_TO | IN_CLOSE_WRITE)) != 0)
                ++writes;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

struct Figures {
    double median, p99, worst;
};

Figures figures(std::vector<double> samples) {
    std::ranges::sort(samples);
    const auto at = [&](double q) {
        const auto index = static_cast<std::size_t>(q * static_cast<double>(samples.size()));
        return samples[std::min(index, samples.size() - 1)];
    };
    return {at(0.5), at(0.99), samples.back()};
}

}  // namespace

int main() {
    const fs::path root = make_root();
    // GLib reads the variable once, so it is set before anything asks for the folder.
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    const fs::path folder = root / "KIV Desktop";
    const fs::path file = folder / "config.toml";
    fs::create_directories(folder);
    const int pace_ms = setting("KIV_BENCH_PACE_MS", 8);
    const int rounds = setting("KIV_BENCH_ROUNDS", 3);

    std::vector<double> all;
    int all_writes = 0;
    for (int round = 0; round < rounds; ++round) {
        std::ofstream(file, std::ios::trunc)
            << "[app]\nname = \"Bench\"\nhome_url = \"https://app.example/home\"\n\n"
            << "[window]\nwidth = 900.0\nheight = 600.0\nremember_size = true\n";
        host::sim::TestApp app(kiv::create_shell_builder(), host::sim::make_test_context(),
                               kiv::on_run_event);
        if (!app.wait_until_ready()) {
            std::fprintf(stderr, "the shell did not start\n");
            return 1;
        }
        app.sim().sync();
        const int watch_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch_fd < 0 ||
            ::inotify_add_watch(watch_fd, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
            std::fprintf(stderr, "inotify is not available\n");
            return 1;
        }

        std::vector<double> times;
        for (int i = 0; i < EVENTS; ++i) {
            const host::PhysicalSize size{START_WIDTH + static_cast<unsigned>(i), HEIGHT};
            Clock::duration took{};
            app.sim().run_on_loop([&] {
                const auto start = Clock::now();
                app.sim().resize_window(kiv::MAIN_LABEL, size);
                took = Clock::now() - start;
            });
            times.push_back(micros(took));
            std::this_thread::sleep_for(std::chrono::milliseconds(pace_ms));
        }

        // The last size must reach the disk; whatever still comes after it is counted too.
        const std::string last = "width = " + std::to_string(START_WIDTH + EVENTS - 1) + ".0\n";
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (read_text(file).find(last) == std::string::npos && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const bool saved = read_text(file).find(last) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const int writes = count_writes(watch_fd);
        ::close(watch_fd);
        app.stop();

        const Figures f = figures(times);
        std::printf(
            "round %d: %d resize events %d ms apart; main thread per event: median %.1f us, "
            "p99 %.1f us, worst %.1f us; config.toml written %d times%s\n",
            round + 1, EVENTS, pace_ms, f.median, f.p99, f.worst, writes,
            saved ? "" : " (THE LAST SIZE NEVER REACHED THE FILE)");
        all.insert(all.end(), times.begin(), times.end());
        all_writes += writes;
    }
    const Figures f = figures(all);
    std::printf("all %d rounds: median %.1f us, p99 %.1f us, worst %.1f us; %.1f writes a drag\n",
                rounds, f.median, f.p99, f.worst, static_cast<double>(all_writes) / rounds);
    fs::remove_all(root);
    return 0;
}
