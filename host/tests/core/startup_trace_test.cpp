// The timing traces: on only when asked, one line per phase with its times; the start-up trace
// writes nothing after its end, the tab trace counts from its last press.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/startup_trace.hpp"

namespace {

// The variable is read once per process, so each case runs in a fresh child.
void trace_in_child(const char* value) {
    if (value)
        setenv("KIV_STARTUP_TRACE", value, 1);
    else
        unsetenv("KIV_STARTUP_TRACE");
    host::trace_startup("first phase");
    host::end_startup_trace("last phase");
    host::trace_startup("after the end");
    std::exit(0);
}

TEST(StartupTraceDeathTest, WritesEachPhaseUntilItsEndOnlyWhenAsked) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The first line names the process's start; every later one the time since it (well under a
    // minute here, so the start was found) and the step from the line before.
    const std::string traced =
        "^\\[startup\\] +0\\.0 ms +\\+0\\.0  process start \\(monotonic [0-9]+\\.[0-9]{3} s\\)\n"
        "\\[startup\\] +[0-9]{1,5}\\.[0-9] ms +\\+[0-9]+\\.[0-9]  first phase\n"
        "\\[startup\\] +[0-9]{1,5}\\.[0-9] ms +\\+[0-9]+\\.[0-9]  last phase\n$";
    const struct {
        const char* value;
        std::string expected;
    } cases[] = {{"1", traced}, {"yes", traced}, {nullptr, "^$"}, {"", "^$"}, {"0", "^$"}};
    for (const auto& c : cases)
        EXPECT_EXIT(trace_in_child(c.value), testing::ExitedWithCode(0), c.expected)
            << "KIV_STARTUP_TRACE=" << (c.value ? c.value : "(unset)");
}

// The press counts from zero again; a step before any press counts from the trace's start.
void trace_tabs_in_child(const char* value) {
    if (value)
        setenv("KIV_TAB_TRACE", value, 1);
    else
        unsetenv("KIV_TAB_TRACE");
    unsetenv("KIV_STARTUP_TRACE");
    host::trace_tab("before any press");
    host::start_tab_trace("press");
    host::trace_tab("a step");
    host::start_tab_trace("another press");
    host::trace_tab("its step");
    host::trace_startup("not a tab step");
    std::exit(0);
}

TEST(TabTraceDeathTest, CountsEachStepFromTheLastPressOnlyWhenAsked) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string step = "\\[tab\\] +[0-9]{1,5}\\.[0-9] ms +\\+[0-9]+\\.[0-9]  ";
    const std::string press = "\\[tab\\] +0\\.0 ms +\\+0\\.0  ";
    const std::string traced = "^" + step + "before any press\n" + press + "press\n" + step +
                               "a step\n" + press + "another press\n" + step + "its step\n$";
    const struct {
        const char* value;
        std::string expected;
    } cases[] = {{"1", traced}, {nullptr, "^$"}, {"", "^$"}, {"0", "^$"}};
    for (const auto& c : cases)
        EXPECT_EXIT(trace_tabs_in_child(c.value), testing::ExitedWithCode(0), c.expected)
            << "KIV_TAB_TRACE=" << (c.value ? c.value : "(unset)");
}

}  // namespace
