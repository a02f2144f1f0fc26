/*
 * Tests navcore's named mutex, its slow-wait report, the stopwatch and the atomics. The mutex
 * tests run their waits on the wince test clock. A fixture holds the mutex on the main thread,
 * parks a waiter thread on it, advances the clock by a chosen time and then releases, while
 * Log_capture collects the report lines. Other tests check the report threshold directly, the
 * owner location and thread recorded by timed locks, how Stopwatch counts its runs and converts
 * counts, and how Atomic_int and Atomic_bool chain and balance under threads. Any code that reads
 * the test clock has to run between start_test_clock and stop_test_clock.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "navcore_atomic.h"
#include "navcore_mutex.h"
#include "navcore_stopwatch.h"
#include "runtime_log_capture.h"
#include "wince/wince_kernel.h"

using namespace navcore;
using runtime_test::Log_capture;
using runtime_test::message_of;

namespace {

// Lowercase hex with no prefix, the form printed in parentheses after a thread id; 16 bytes hold
// the 8 digits of any 32-bit value plus the terminator.
std::string hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", v);
    return buf;
}

// The waits run on the test clock: the main thread holds the mutex (a timed
// lock at "holder.cpp:7"), a waiter thread asks for it at "waiter.cpp:21",
// and the clock moves by the given time while the waiter is parked.
class NamedMutexWait : public ::testing::Test {
protected:
    // The clock must be running before any timed lock is taken, so the measured wait is exactly
    // the amount the test advances it.
    void SetUp() override { wince::start_test_clock(); }
    void TearDown() override { wince::stop_test_clock(); }

    // The id of the waiting thread.
    std::uint32_t wait_while_the_clock_moves(CNamedMutex& mutex, std::uint32_t ms) {
        std::uint32_t waiter_id = 0;
        // The optional lets the holder's lock end at a chosen point, through reset, while the
        // variable is still in scope.
        std::optional<Timed_mutex_lock> held(std::in_place, mutex, "holder.cpp:7");
        // The waiter stores its id before it blocks; the main thread reads the id only after join.
        std::thread waiter([&] {
            waiter_id = wince::current_thread_id();
            Timed_mutex_lock lock(mutex, "waiter.cpp:21");
        });
        // Advancing the clock before the waiter is actually blocked would not count toward its
        // wait. EXPECT rather than ASSERT lets the helper still release the lock and join if the
        // wait times out.
        EXPECT_TRUE(wince::await_parked_threads(1, 10000));
        // The clock moves while the holder still has the lock, so the waiter's wait comes to
        // exactly ms.
        wince::advance_test_clock(ms);
        held.reset();
        // Joining before returning guarantees waiter_id is written and the waiter's report has
        // been logged.
        waiter.join();
        return waiter_id;
    }
};

}  // namespace

// 150 ms is over the threshold, so there is one report of three lines: the wait with the mutex
// name, the waiter's thread and location, and the holder's thread (the main thread) and location.
// The rfind at position 0 checks a prefix.
TEST_F(NamedMutexWait, WaitOverOneHundredMillisecondsIsLoggedWithTheHolder) {
    auto& log = Log_capture::start();
    CNamedMutex mutex("Store2_pager::pager_mutex_");
    const std::uint32_t waiter = wait_while_the_clock_moves(mutex, 150);

    const auto waited = log.lines_with("to lock mutex");
    ASSERT_EQ(waited.size(), 1u);
    const std::string first = message_of(waited[0].line);
    EXPECT_EQ(first.rfind("waited 150.00 ms to lock mutex 0x", 0), 0u) << first;
    EXPECT_NE(first.find(" 'Store2_pager::pager_mutex_'"), std::string::npos);
    EXPECT_EQ(log.lines_with("  in thread").size(), 1u);
    EXPECT_EQ(message_of(log.lines_with("  in thread")[0].line),
              "  in thread " + std::to_string(waiter) + " (" + hex(waiter) + ") at 'waiter.cpp:21'");
    const std::uint32_t me = wince::current_thread_id();
    EXPECT_EQ(message_of(log.lines_with("  was in thread")[0].line),
              "  was in thread " + std::to_string(me) + " (" + hex(me) + ") at 'holder.cpp:7'");
    EXPECT_EQ(waited[0].level, 1);
}

// Exactly 100 ms is not reported. The owner pair still names the waiter after its lock is gone,
// because releasing a timed lock does not clear the pair.
TEST_F(NamedMutexWait, WaitOfOneHundredMillisecondsIsNotLogged) {
    auto& log = Log_capture::start();
    CNamedMutex mutex("Sp_index::mutex");
    wait_while_the_clock_moves(mutex, 100);
    EXPECT_EQ(log.line_count(), 0u);
    EXPECT_EQ(mutex.owner_location(), std::string("waiter.cpp:21"));
}

// Reporting needs strictly more than 100 ms, and the very large values 1e9 and 2e9 are not
// reported either, so the check has an upper bound too.
TEST(NamedMutex, ReportThresholdIsStrictlyOverOneHundredMilliseconds) {
    const struct {
        float ms;
        bool reported;
    } cases[] = {{0.0f, false}, {100.0f, false}, {100.01f, true}, {5000.0f, true},
                 {1.0e9f, false}, {2.0e9f, false}};
    for (const auto& c : cases)
        EXPECT_EQ(lock_wait_reported(c.ms), c.reported) << c.ms;
}

TEST(NamedMutex, OwnerPairIsSetByTimedLocksAndClearedByUntimedOnes) {
    Log_capture::start();
    CNamedMutex mutex("Env_ref::ref_lock");
    EXPECT_EQ(mutex.name(), "Env_ref::ref_lock");
    EXPECT_EQ(mutex.owner_location(), nullptr);
    { Timed_mutex_lock lock(mutex, "a.cpp:1"); }
    EXPECT_STREQ(mutex.owner_location(), "a.cpp:1");
    EXPECT_EQ(mutex.owner_thread(), wince::current_thread_id());
    mutex.enter();
    mutex.enter();  // recursive for its owner
    // try_enter runs on another thread through std::async while the main thread holds the mutex
    // twice, so it must fail.
    EXPECT_FALSE(std::async(std::launch::async, [&] { return mutex.try_enter(); }).get());
    mutex.leave();
    mutex.leave();
    // After the two leaves the mutex is free, and by the end of this untimed enter and leave the
    // owner pair is cleared to null and 0.
    ASSERT_TRUE(mutex.try_enter());
    mutex.leave();
    EXPECT_EQ(mutex.owner_location(), nullptr);
    EXPECT_EQ(mutex.owner_thread(), 0u);
    // With logging off, Timed_mutex_lock records no owner location.
    se_log_enable(false);
    { Timed_mutex_lock lock(mutex, "b.cpp:2"); }
    EXPECT_EQ(mutex.owner_location(), nullptr) << "with logging off the lock is untimed";
    EXPECT_EQ(CNamedMutex().name(), "");
}

// Only completed runs add to elapsed_ms. A stop with nothing running adds no run, and a start
// during a run first completes it. Trace: 5, then 5+3=8, then the 2 further ms count only at stop,
// giving 10 over 3 runs.
TEST(Stopwatch, SumsCompletedRunsOnly) {
    wince::start_test_clock();
    Stopwatch watch;
    EXPECT_EQ(watch.elapsed_ms(), 0.0f);
    EXPECT_FALSE(watch.running());
    watch.stop();
    EXPECT_EQ(watch.run_count(), 0u);
    {
        Stopwatch_scope scope(watch);
        wince::advance_test_clock(5);
    }
    EXPECT_EQ(watch.run_count(), 1u);
    EXPECT_EQ(watch.elapsed_ms(), 5.0f);
    watch.start();
    wince::advance_test_clock(3);
    watch.start();  // completes the running run first
    EXPECT_EQ(watch.run_count(), 2u);
    EXPECT_EQ(watch.elapsed_ms(), 8.0f);
    wince::advance_test_clock(2);
    EXPECT_EQ(watch.elapsed_ms(), 8.0f) << "a run in progress is not counted";
    watch.stop();
    EXPECT_EQ(watch.run_count(), 3u);
    EXPECT_EQ(watch.elapsed_ms(), 10.0f);
    wince::stop_test_clock();
}

// The result is counts*1000/frequency, with a frequency of 0 used as 1: 1500 counts at 1e6 give
// 1.5 ms, and 3 counts at frequency 0 give 3000 ms.
TEST(Stopwatch, CountsConvertWithAFrequencyOfZeroTreatedAsOne) {
    EXPECT_EQ(Stopwatch::counts_to_ms(0, 1000000), 0.0f);
    EXPECT_EQ(Stopwatch::counts_to_ms(1500, 1000000), 1.5f);
    EXPECT_EQ(Stopwatch::counts_to_ms(3, 0), 3000.0f);
}

// Each operation returns the atomic itself, so get() can chain: 5+3=8, 8-10=-2, set to 7, then
// copy takes b's -9. A default Atomic_bool starts false.
TEST(Atomics, OperationsReturnTheAtomicAndKeepTheValue) {
    Atomic_int a(5);
    EXPECT_EQ(a.add(3).get(), 8);
    EXPECT_EQ(a.sub(10).get(), -2);
    EXPECT_EQ(a.set(7).get(), 7);
    Atomic_int b(-9);
    EXPECT_EQ(a.copy(b).get(), -9);
    Atomic_bool flag;
    EXPECT_FALSE(flag.get());
    EXPECT_TRUE(flag.set(true).get());
    EXPECT_FALSE(flag.set(false).get());
}

// Threads 0 and 2 add 5 and threads 1 and 3 subtract 3, each 10000 times, from a default counter
// at zero: 100000-60000=40000.
TEST(Atomics, ConcurrentAddsAndSubsBalance) {
    Atomic_int counter;
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; ++t)
        pool.emplace_back([&, t] {
            for (int i = 0; i < 10000; ++i)
                (t % 2 ? counter.sub(3) : counter.add(5));
        });
    for (auto& th : pool)
        th.join();
    EXPECT_EQ(counter.get(), 2 * 10000 * 5 - 2 * 10000 * 3);
}
