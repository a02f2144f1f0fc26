/*
 * Times a scope only while logging is enabled and logs its elapsed milliseconds and run count when
 * the scope ends.
 */
#include "navcore_scoped_perf_timer.h"

#include "navcore_log.h"

namespace navcore {

Scoped_perf_timer::Scoped_perf_timer(const char* name, int threshold_ms, const Perf_clock& clock)
    : name_(name), threshold_ms_(threshold_ms), clock_(clock) {
    if (se_log_enabled())
        stopwatch_.start(clock_);
}

Scoped_perf_timer::~Scoped_perf_timer() {
    if (!se_log_enabled())
        return;
    stopwatch_.stop(clock_);
    const float elapsed = stopwatch_.elapsed_ms();
    // A threshold of 0 never marks; otherwise a run slower than it gets "!" after its name.
    const bool slow = threshold_ms_ != 0 && elapsed > float(threshold_ms_);
    se_log_info("%s%s: elapsed %.2f ms (%d events)", name_.c_str(), slow ? "!" : "", double(elapsed),
                int(stopwatch_.run_count()));
}

}  // namespace navcore
