// The timing traces. The start-up trace counts from the process's start as the kernel recorded
// it, so the time before main (loading and linking the libraries) is counted too; that record is
// in clock ticks since boot, which is why the boot-time clock is read beside the monotonic one.
// The tab trace counts from the last press or key in a web view.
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
    const char* tag = "";
    bool on = false;
    bool ended = false;
    double start = 0;
    double last = 0;
};

bool asked_for(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value && std::string_view(value) != "0";
}

Trace& startup() {
    static Trace* const instance = [] {
        auto* made = new Trace();  // left to the process's end: threads may trace until then
        made->tag = "startup";
        made->on = asked_for("KIV_STARTUP_TRACE");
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

Trace& tabs() {
    static Trace* const instance = [] {
        auto* made = new Trace();
        made->tag = "tab";
        made->on = asked_for("KIV_TAB_TRACE");
        made->start = made->last = seconds_of(CLOCK_MONOTONIC);
        return made;
    }();
    return *instance;
}

enum class Mark { step, restart, end };

void write_line(Trace& t, std::string_view phase, Mark mark) {
    if (!t.on)
        return;
    std::lock_guard lock(t.mutex);
    if (t.ended)
        return;
    const double now = seconds_of(CLOCK_MONOTONIC);
    if (mark == Mark::restart)
        t.start = t.last = now;
    char head[64];
    std::snprintf(head, sizeof head, "[%s] %8.1f ms  %+7.1f  ", t.tag, (now - t.start) * 1000,
                  (now - t.last) * 1000);
    t.last = now;
    t.ended = mark == Mark::end;
    print_to_stderr(std::string(head) + std::string(phase));
}

}  // namespace

bool startup_trace_on() {
    return startup().on;
}

void trace_startup(std::string_view phase) {
    write_line(startup(), phase, Mark::step);
}

void end_startup_trace(std::string_view phase) {
    write_line(startup(), phase, Mark::end);
}

bool tab_trace_on() {
    return tabs().on;
}

void start_tab_trace(std::string_view phase) {
    write_line(tabs(), phase, Mark::restart);
}

void trace_tab(std::string_view phase) {
    write_line(tabs(), phase, Mark::step);
}

}  // namespace host
