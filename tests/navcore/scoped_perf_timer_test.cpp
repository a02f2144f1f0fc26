// Scoped_perf_timer on a settable clock: the elapsed time and the "!" mark
// of a passed threshold, and a timer made while logging was off.

#include <gtest/gtest.h>

#include "navcore_scoped_perf_timer.h"
#include "runtime_log_capture.h"
#include "wince/wince_kernel.h"

using namespace navcore;

namespace {

// Its counter moves only when advance_ms is called, so each case's elapsed time is exact.
// Milliseconds become ticks at the performance frequency: at 10,000,000 ticks per second, 7.3 ms
// adds 73,000 ticks.
class Manual_clock : public Perf_clock {
public:
    std::uint64_t counter() const override { return now; }
    void advance_ms(double ms) { now += std::uint64_t(ms * double(wince::performance_frequency()) / 1000.0); }
    std::uint64_t now = 1000000;
};

TEST(ScopedPerfTimer, LogsTheElapsedTimeAndMarksAPassedThreshold) {
    const struct {
        int threshold;
        double elapsed;
        const char* line;
    } cases[] = {
        {0, 7.3, "query_paths(): elapsed 7.30 ms (1 events)"},
        {5, 7.3, "query_paths()!: elapsed 7.30 ms (1 events)"},
        {10, 7.3, "query_paths(): elapsed 7.30 ms (1 events)"},
        {7, 7.0, "query_paths(): elapsed 7.00 ms (1 events)"},
    };
    for (const auto& c : cases) {
        // start() clears the shared sink on each pass, so lines_with sees only this case's line.
        runtime_test::Log_capture& log = runtime_test::Log_capture::start();
        Manual_clock clock;
        {
            // The line is logged when the inner scope ends, after the clock has moved.
            Scoped_perf_timer timer("query_paths()", c.threshold, clock);
            clock.advance_ms(c.elapsed);
        }
        const auto lines = log.lines_with("query_paths()");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(runtime_test::message_of(lines[0].line), c.line);
        EXPECT_EQ(lines[0].level, 1);
    }
}

TEST(ScopedPerfTimer, ATimerMadeWhileLoggingWasOffLogsNothingMeasured) {
    runtime_test::Log_capture& log = runtime_test::Log_capture::start();
    Manual_clock clock;
    se_log_enable(false);
    {
        Scoped_perf_timer timer("Global_dataset::register_db()", 0, clock);
        clock.advance_ms(3);
        // Logging is switched back on before the timer ends, so its one line is still delivered,
        // but with 0.00 ms and 0 events.
        se_log_enable(true);
    }
    const auto lines = log.lines_with("register_db");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(runtime_test::message_of(lines[0].line), "Global_dataset::register_db(): elapsed 0.00 ms (0 events)");

    se_log_enable(false);
    { Scoped_perf_timer quiet("quiet()", 0, clock); }
    se_log_enable(true);
    EXPECT_TRUE(log.lines_with("quiet()").empty());
}

}  // namespace
