#pragma once
// Performance-counter stopwatch: sums the durations of any number of runs.
// Not shared between threads; it never allocates.

#include <cstdint>

namespace navcore {

// Source of performance-counter readings, in counts of the platform's
// counter frequency: the platform counter, or a settable one in tests.
class Perf_clock {
public:
    virtual ~Perf_clock() = default;
    virtual std::uint64_t counter() const = 0;
};

const Perf_clock& platform_perf_clock();

class Stopwatch {
public:
    // Completes a run in progress first, then starts a new one.
    void start() { start(platform_perf_clock()); }
    void start(const Perf_clock& clock);
    // Ends the run in progress; does nothing when stopped.
    void stop() { stop(platform_perf_clock()); }
    void stop(const Perf_clock& clock);
    bool running() const { return start_ != 0; }
    // Milliseconds of the completed runs (a run in progress is not counted).
    float elapsed_ms() const;
    std::uint32_t run_count() const { return runs_; }
    // Adds another stopwatch's completed runs to this one.
    void add(const Stopwatch& other) {
        accumulated_ += other.accumulated_;
        runs_ += other.runs_;
    }

    // 1000 * counts / max(frequency, 1), in single precision.
    static float counts_to_ms(std::uint64_t counts, std::uint64_t frequency);

private:
    std::uint64_t start_ = 0;  // counter at start; 0 while stopped
    std::uint64_t accumulated_ = 0;
    std::uint32_t runs_ = 0;
};

// Runs a stopwatch for the life of a scope.
class Stopwatch_scope {
public:
    explicit Stopwatch_scope(Stopwatch& stopwatch) : stopwatch_(&stopwatch) { stopwatch_->start(); }
    ~Stopwatch_scope() { stopwatch_->stop(); }
    Stopwatch_scope(const Stopwatch_scope&) = delete;
    Stopwatch_scope& operator=(const Stopwatch_scope&) = delete;
    Stopwatch_scope(Stopwatch_scope&&) = delete;
    Stopwatch_scope& operator=(Stopwatch_scope&&) = delete;

private:
    Stopwatch* stopwatch_;
};

// The platform's 32-bit millisecond tick count; it wraps.
std::uint32_t get_tick_count();

}  // namespace navcore
