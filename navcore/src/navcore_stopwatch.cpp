#include "navcore_stopwatch.h"

#include "wince/wince_kernel.h"

namespace navcore {

namespace {

// 0 marks a stopped stopwatch, so a counter that reads 0 starts at 1.
std::uint64_t counter_now() {
    const std::uint64_t now = wince::performance_counter();
    return now != 0 ? now : 1;
}

}  // namespace

void Stopwatch::start() {
    stop();
    start_ = counter_now();
}

void Stopwatch::stop() {
    if (start_ == 0)
        return;
    accumulated_ += counter_now() - start_;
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
