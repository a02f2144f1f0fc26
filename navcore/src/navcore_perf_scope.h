#pragma once
// Times a step of the engine runtime into the log: while logging is on, the
// end of the scope writes "<name>: elapsed <ms> ms (1 events)" at level info.

#include "navcore_log.h"
#include "navcore_stopwatch.h"

namespace navcore {

class Perf_scope {
public:
    explicit Perf_scope(const char* name) : name_(name), on_(se_log_enabled()) {
        if (on_)
            watch_.start();
    }
    ~Perf_scope() {
        if (!on_)
            return;
        watch_.stop();
        se_log_info("%s%s: elapsed %.2f ms (%d events)", name_, "", double(watch_.elapsed_ms()),
                    int(watch_.run_count()));
    }
    Perf_scope(const Perf_scope&) = delete;
    Perf_scope& operator=(const Perf_scope&) = delete;
    Perf_scope(Perf_scope&&) = delete;
    Perf_scope& operator=(Perf_scope&&) = delete;

private:
    const char* name_;
    bool on_;
    Stopwatch watch_;
};

}  // namespace navcore
