// Cost of a log call: switched off it should cost what the flag test costs;
// switched on, an ordinary line should allocate nothing.
//
// Counters per line: "mallocs" counts calls into the C library's allocator
// (this executable forwards malloc, calloc and realloc to it and counts them
// on the calling thread; not in sanitizer builds, which own malloc), and
// "engine_heap_bytes" the bytes requested from the engine heap, where the
// engine's operator new puts everything above the small-block sizes.

#include "navcore_alloc_mgmt.h"
#include "navcore_log.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BENCH_LOG_COUNTS_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BENCH_LOG_COUNTS_MALLOC 0
#endif
#endif
#ifndef BENCH_LOG_COUNTS_MALLOC
#define BENCH_LOG_COUNTS_MALLOC 1
#endif

namespace {
thread_local std::uint64_t t_mallocs = 0;
}  // namespace

#if BENCH_LOG_COUNTS_MALLOC
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void __libc_free(void* block);

void* malloc(std::size_t size) {
    ++t_mallocs;
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    ++t_mallocs;
    return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
    ++t_mallocs;
    return __libc_realloc(block, size);
}
void free(void* block) {
    __libc_free(block);
}
}
#endif

namespace {

// Lines go through a real file sink into /dev/null.
void log_on() {
    static const bool sink_added = se_log_add_file_sink("/dev/null", true);
    benchmark::DoNotOptimize(sink_added);
    se_log_enable_memory_stats(false);
    se_log_enable(true);
}

class Allocation_counters {
public:
    Allocation_counters() : mallocs_(t_mallocs), heap_bytes_(navcore::navcore_heap_requested_total()) {}
    void report(benchmark::State& state) const {
        const auto per_line = benchmark::Counter::kAvgIterations;
        state.counters["mallocs"] = benchmark::Counter(static_cast<double>(t_mallocs - mallocs_), per_line);
        state.counters["engine_heap_bytes"] = benchmark::Counter(
            static_cast<double>(navcore::navcore_heap_requested_total() - heap_bytes_), per_line);
    }

private:
    std::uint64_t mallocs_;
    std::uint64_t heap_bytes_;
};

void BM_LogFlagTest(benchmark::State& state) {
    se_log_enable(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(se_log_enabled());
}
BENCHMARK(BM_LogFlagTest);

void BM_LogCallSwitchedOff(benchmark::State& state) {
    se_log_enable(false);
    int i = 0;
    for (auto _ : state) {
        ++i;
        se_log_info("CRouterMain::onFix(): %d,%d speed %s", i, i * 3, "fast");
    }
}
BENCHMARK(BM_LogCallSwitchedOff);

void BM_LogOrdinaryLine(benchmark::State& state) {
    log_on();
    int i = 0;
    const Allocation_counters counters;
    for (auto _ : state) {
        ++i;
        se_log_info("CRouterMain::onFix(): %d,%d speed %s", i, i * 3, "fast");
    }
    counters.report(state);
    se_log_enable(false);
}
BENCHMARK(BM_LogOrdinaryLine);

void BM_LogOrdinaryLineWithMemoryFigures(benchmark::State& state) {
    log_on();
    se_log_enable_memory_stats(true);
    int i = 0;
    const Allocation_counters counters;
    for (auto _ : state) {
        ++i;
        se_log_info("CRouterMain::onFix(): %d,%d speed %s", i, i * 3, "fast");
    }
    counters.report(state);
    se_log_enable_memory_stats(false);
    se_log_enable(false);
}
BENCHMARK(BM_LogOrdinaryLineWithMemoryFigures);

// A line over the stack buffer: the one case that takes a heap buffer.
void BM_LogLongLine(benchmark::State& state) {
    log_on();
    const std::string text(2000, 'x');
    const Allocation_counters counters;
    for (auto _ : state)
        se_log_info("%s", text.c_str());
    counters.report(state);
    se_log_enable(false);
}
BENCHMARK(BM_LogLongLine);

}  // namespace
