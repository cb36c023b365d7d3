// The start-up trace. The process's start is taken from the kernel's record of it, so the time
// before main (loading and linking the libraries) is counted too; that record is in clock ticks
// since boot, which is why the boot-time clock is read beside the monotonic one.
#include "host/startup_trace.hpp"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "host/process.hpp"

namespace host {

namespace {

double seconds_of(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The monotonic time at which the process was started, or now when the kernel does not say.
double process_start_monotonic() {
    const double mono = seconds_of(CLOCK_MONOTONIC);
    const double boot = seconds_of(CLOCK_BOOTTIME);
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name may hold spaces and parentheses; the fields after it are counted from
    // its last closing parenthesis (field 3 is the first after it, the start time field 22).
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return mono;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i != 22)
            continue;
        const long ticks_per_second = sysconf(_SC_CLK_TCK);
        if (ticks_per_second <= 0)
            return mono;
        const double started_boot =
            std::strtod(field.c_str(), nullptr) / static_cast<double>(ticks_per_second);
        return mono - (boot - started_boot);
    }
    return mono;
}

struct Trace {
    std::mutex mutex;
    bool on = false;
    bool ended = false;
    double start = 0;
    double last = 0;
};

Trace& trace() {
    static Trace* const instance = [] {
        auto* made = new Trace();  // left to the process's end: threads may trace until then
        const char* value = std::getenv("KIV_STARTUP_TRACE");
        made->on = value && *value && std::string_view(value) != "0";
        if (made->on) {
            made->start = process_start_monotonic();
            made->last = made->start;
            char line[160];
            std::snprintf(line, sizeof line,
                          "[startup] %8.1f ms  %+7.1f  process start (monotonic %.3f s)", 0.0, 0.0,
                          made->start);
            print_to_stderr(line);
        }
        return made;
    }();
    return *instance;
}

void write_line(std::string_view phase, bool last) {
    Trace& t = trace();
    if (!t.on)
        return;
    std::lock_guard lock(t.mutex);
    if (t.ended)
        return;
    const double now = seconds_of(CLOCK_MONOTONIC);
    char head[64];
    std::snprintf(head, sizeof head, "[startup] %8.1f ms  %+7.1f  ", (now - t.start) * 1000,
                  (now - t.last) * 1000);
    t.last = now;
    t.ended = last;
    print_to_stderr(std::string(head) + std::string(phase));
}

}  // namespace

bool startup_trace_on() {
    return trace().on;
}

void trace_startup(std::string_view phase) {
    write_line(phase, false);
}

void end_startup_trace(std::string_view phase) {
    write_line(phase, true);
}

}  // namespace host
