// The test clock: a time that only advance_test_clock moves, and the waits
// parked on it.

#include "wince_test_clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <vector>

namespace wince {
namespace test_clock {
namespace {

// The deadline is in test-clock nanoseconds. The thread id lets await_parked_thread find a
// particular thread.
struct Parked_wait {
    Waiter* waiter;
    uint64_t deadline_ns;
    uint32_t thread;
};

// Read on every tick count and wait of the program: constant-initialised,
// so they never allocate or take a lock; written under the clock's mutex.
std::atomic<bool> clock_running{false};
std::atomic<uint64_t> clock_now_ns{0};

struct Clock {
    std::mutex mutex;
    std::condition_variable changed;  // a wait or entry parked
    std::vector<Parked_wait> waits;
    std::vector<uint32_t> entries;  // threads entering a held section
};

// Made only once a test starts the clock; outlives every thread's last wait.
Clock& clock() {
    // The clock is never deleted, so no destructor runs at exit while threads may still park on
    // it.
    static Clock* const instance = new Clock;
    return *instance;
}

uint64_t real_monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Used only to seed the test clock's time when it starts.
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

void mark_timed_out(Waiter& waiter) {
    // This is called with the clock mutex held, keeping the clock-before-waiter lock order.
    std::lock_guard<std::mutex> lock(waiter.mutex);
    waiter.timed_out = true;
    waiter.wake.notify_all();
}

// Parked threads: waits not yet ended by a signal, and contended entries.
std::vector<uint32_t> parked_threads(Clock& c) {
    std::vector<uint32_t> threads = c.entries;
    for (const Parked_wait& wait : c.waits) {
        std::lock_guard<std::mutex> lock(wait.waiter->mutex);
        // A wait that an object has already fired is no longer counted, even before its thread
        // removes the entry.
        if (wait.waiter->fired < 0) {
            threads.push_back(wait.thread);
        }
    }
    return threads;
}

template <class Done>
bool await(uint32_t timeout_ms, Done done) {
    Clock& c = clock();
    std::unique_lock<std::mutex> lock(c.mutex);
    // The predicate is checked again on each park notification and once more at the timeout. The
    // result tells whether it finally held.
    return c.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return done(parked_threads(c)); });
}

}  // namespace

bool running() { return clock_running.load(std::memory_order_acquire); }

uint64_t now_ns() { return clock_now_ns.load(std::memory_order_acquire); }

bool block(Waiter& waiter, uint32_t timeout_ms) {
    if (!clock_running.load(std::memory_order_acquire)) {
        return false;
    }
    Clock& c = clock();
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        // Checked again under the mutex so that a stop between the two checks cannot leave this
        // wait listed after stop has cleared the list.
        if (!clock_running) {
            return false;
        }
        // For example, with the clock at 5000000000 ns, a 250 ms timeout gives a deadline of
        // 5250000000 ns.
        c.waits.push_back(Parked_wait{&waiter, clock_now_ns + uint64_t(timeout_ms) * 1000000ull, current_thread_id()});
        c.changed.notify_all();
    }
    {
        std::unique_lock<std::mutex> lock(waiter.mutex);
        // There is no real-time limit here. Only a fire, or an advance or stop that sets
        // timed_out, ends the wait.
        waiter.wake.wait(lock, [&] { return waiter.fired >= 0 || waiter.timed_out; });
    }
    std::lock_guard<std::mutex> lock(c.mutex);
    // This does nothing if advance or stop already removed the entry.
    c.waits.erase(std::remove_if(c.waits.begin(), c.waits.end(),
                                 [&](const Parked_wait& w) { return w.waiter == &waiter; }),
                  c.waits.end());
    return true;
}

Parked_entry::Parked_entry() {
    std::lock_guard<std::mutex> lock(clock().mutex);
    clock().entries.push_back(current_thread_id());
    clock().changed.notify_all();
}

Parked_entry::~Parked_entry() {
    std::lock_guard<std::mutex> lock(clock().mutex);
    std::vector<uint32_t>& entries = clock().entries;
    // Erases one entry for this thread, the first found.
    entries.erase(std::find(entries.begin(), entries.end(), current_thread_id()));
}

}  // namespace test_clock

void start_test_clock() {
    test_clock::Clock& c = test_clock::clock();
    std::lock_guard<std::mutex> lock(c.mutex);
    // A start while the clock is already running keeps its current time. A start after a stop
    // seeds it again from the real clock.
    if (!test_clock::clock_running) {
        test_clock::clock_now_ns = test_clock::real_monotonic_ns();
        test_clock::clock_running = true;
    }
}

void stop_test_clock() {
    test_clock::Clock& c = test_clock::clock();
    std::lock_guard<std::mutex> lock(c.mutex);
    // Every parked wait ends as timed out so that no thread stays blocked. Contended entries are
    // left listed.
    test_clock::clock_running = false;
    for (const test_clock::Parked_wait& wait : c.waits) {
        test_clock::mark_timed_out(*wait.waiter);
    }
    c.waits.clear();
}

void advance_test_clock(uint32_t ms) {
    test_clock::Clock& c = test_clock::clock();
    std::lock_guard<std::mutex> lock(c.mutex);
    // For example, advancing 250 ms from 5000000000 ns makes it 5250000000 ns. Waits due by then
    // are timed out and removed, and later ones stay parked.
    const uint64_t now = test_clock::clock_now_ns + uint64_t(ms) * 1000000ull;
    test_clock::clock_now_ns = now;
    auto due = [now](const test_clock::Parked_wait& wait) { return wait.deadline_ns <= now; };
    for (const test_clock::Parked_wait& wait : c.waits) {
        if (due(wait)) {
            test_clock::mark_timed_out(*wait.waiter);
        }
    }
    c.waits.erase(std::remove_if(c.waits.begin(), c.waits.end(), due), c.waits.end());
}

bool await_parked_threads(uint32_t count, uint32_t timeout_ms) {
    return test_clock::await(timeout_ms,
                             [count](const std::vector<uint32_t>& threads) { return threads.size() >= count; });
}

bool await_parked_thread(uint32_t thread_id, uint32_t timeout_ms) {
    return test_clock::await(timeout_ms, [thread_id](const std::vector<uint32_t>& threads) {
        return std::find(threads.begin(), threads.end(), thread_id) != threads.end();
    });
}

}  // namespace wince
