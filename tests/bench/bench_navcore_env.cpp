// Env_ref::get on an unchanged environment is a thread-local read, one load
// and one comparison: it takes no lock. The second benchmark proves it by
// holding Env_ref::ref_lock on another thread the whole time (a get that
// locked would never return); the refresh benchmark shows what a get costs
// when it does copy, and the mutex benchmark what one lock round costs.

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "navcore_env.h"
#include "navcore_log.h"
#include "navcore_mutex.h"

namespace {

using navcore::Env_ref;
using navcore::Env_update;

void BM_EnvRefGetUnchanged(benchmark::State& state) {
    navcore::get_navcore_env();
    for (auto _ : state)
        benchmark::DoNotOptimize(&navcore::get_navcore_env());
}
BENCHMARK(BM_EnvRefGetUnchanged);

// Holds the lock on its own thread until destroyed.
class Lock_holder {
public:
    explicit Lock_holder(navcore::CNamedMutex& mutex)
        : thread_([this, &mutex] {
              mutex.enter();
              held_ = true;
              while (!release_)
                  std::this_thread::yield();
              mutex.leave();
          }) {
        while (!held_)
            std::this_thread::yield();
    }
    ~Lock_holder() {
        release_ = true;
        thread_.join();
    }
    Lock_holder(const Lock_holder&) = delete;
    Lock_holder& operator=(const Lock_holder&) = delete;
    Lock_holder(Lock_holder&&) = delete;
    Lock_holder& operator=(Lock_holder&&) = delete;

private:
    std::atomic<bool> held_{false};
    std::atomic<bool> release_{false};
    std::thread thread_;
};

void BM_EnvRefGetWhileRefLockIsHeldElsewhere(benchmark::State& state) {
    navcore::get_navcore_env();
    const Lock_holder holder(Env_ref::ref_lock());
    for (auto _ : state)
        benchmark::DoNotOptimize(&navcore::get_navcore_env());
}
BENCHMARK(BM_EnvRefGetWhileRefLockIsHeldElsewhere);

void BM_EnvRefGetAfterACommit(benchmark::State& state) {
    se_log_enable(false);
    for (auto _ : state) {
        state.PauseTiming();
        { Env_update update(true); }
        state.ResumeTiming();
        benchmark::DoNotOptimize(&navcore::get_navcore_env());
    }
}
BENCHMARK(BM_EnvRefGetAfterACommit);

void BM_NamedMutexLockRound(benchmark::State& state) {
    se_log_enable(false);
    navcore::CNamedMutex mutex("bench");
    for (auto _ : state) {
        navcore::Timed_mutex_lock lock(mutex, "bench.cpp:1");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_NamedMutexLockRound);

}  // namespace
