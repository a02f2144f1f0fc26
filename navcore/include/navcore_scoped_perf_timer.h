#pragma once
// Scoped_perf_timer: measures one block of engine code and logs one line
// when the block ends, "%s%s: elapsed %.2f ms (%d events)" at level info
// (name, "!" when a non-zero threshold in ms was exceeded, the time, the
// stopwatch's runs). It reads the performance counter only while engine
// logging is on: a timer made while logging is off logs 0.00 ms (0 events)
// if logging is on when it ends. Used on the thread that made it.

#include <string>

#include "navcore_stopwatch.h"

namespace navcore {

class Scoped_perf_timer {
public:
    Scoped_perf_timer(const char* name, int threshold_ms, const Perf_clock& clock = platform_perf_clock());
    ~Scoped_perf_timer();
    Scoped_perf_timer(const Scoped_perf_timer&) = delete;
    Scoped_perf_timer& operator=(const Scoped_perf_timer&) = delete;
    Scoped_perf_timer(Scoped_perf_timer&&) = delete;
    Scoped_perf_timer& operator=(Scoped_perf_timer&&) = delete;

private:
    std::string name_;
    Stopwatch stopwatch_;
    int threshold_ms_;
    const Perf_clock& clock_;
};

}  // namespace navcore
