#include "navcore_stopwatch.h"

#include "wince/wince_kernel.h"

namespace navcore {

namespace {

class Platform_perf_clock : public Perf_clock {
public:
    std::uint64_t counter() const override { return wince::performance_counter(); }
};

// 0 marks a stopped stopwatch, so a counter that reads 0 starts at 1.
std::uint64_t counter_now(const Perf_clock& clock) {
    const std::uint64_t now = clock.counter();
    return now != 0 ? now : 1;
}

}  // namespace

// Never destroyed: the cache manager's watcher thread times its checks
// while the process runs its exit handlers.
const Perf_clock& platform_perf_clock() {
    static const Platform_perf_clock* const clock = new Platform_perf_clock;
    return *clock;
}

void Stopwatch::start(const Perf_clock& clock) {
    stop(clock);
    start_ = counter_now(clock);
}

void Stopwatch::stop(const Perf_clock& clock) {
    if (start_ == 0)
        return;
    accumulated_ += counter_now(clock) - start_;
    start_ = 0;
    ++runs_;
}

float Stopwatch::elapsed_ms() const {
    return counts_to_ms(accumulated_, wince::performance_frequency());
}

float Stopwatch::counts_to_ms(std::uint64_t counts, std::uint64_t frequency) {
    const std::uint64_t divisor = frequency != 0 ? frequency : 1;
    return 1000.0f * static_cast<float>(counts) / static_cast<float>(divisor);
}

std::uint32_t get_tick_count() { return wince::tick_count(); }

}  // namespace navcore
