#pragma once
// Side-by-side timing of the engine and its standard peers inside one
// benchmark: each iteration runs every contender in turn on the same data, so
// a loaded machine slows them alike, and the counters give each peer's speed
// as a ratio (engine rate / peer rate: above 1 the engine is faster).

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

class Peer_timer {
public:
    // names[0] is the engine, the rest its peers.
    explicit Peer_timer(std::vector<std::string> names)
        : names_(std::move(names)), seconds_(names_.size(), 0.0) {}

    template <class F> void run(std::size_t contender, F&& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        seconds_[contender] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // Counters "<peer>_ratio" (averaged over the benchmark's threads) and the
    // engine's rate in items per second of its own time.
    void report(benchmark::State& state, double items) const {
        const double engine = seconds_[0];
        state.counters["engine_items/s"] = benchmark::Counter(items / engine, benchmark::Counter::kAvgThreads);
        for (std::size_t i = 1; i < names_.size(); ++i)
            state.counters[names_[i] + "_ratio"] =
                benchmark::Counter(seconds_[i] / engine, benchmark::Counter::kAvgThreads);
    }

    // A contender's time so far, in seconds.
    double seconds(std::size_t contender) const { return seconds_[contender]; }

private:
    std::vector<std::string> names_;
    std::vector<double> seconds_;
};
