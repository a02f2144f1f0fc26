/*
 * Checks the kernel layer: events with automatic and manual reset, and waits on one or two
 * objects. It also covers the tick count and performance counter, critical sections, interlocked
 * arithmetic, thread ids, thread-local slots, time conversions, memory status and the per-thread
 * last error. Several tests run on a test clock: between start_test_clock and stop_test_clock the
 * tick count holds still until advance_test_clock or set_tick_count moves it, so timed waits end
 * only when the test says. await_parked_threads lets the main thread wait until a given number of
 * threads are blocked inside the layer before it signals or moves the clock. WinceTestClock makes
 * those start and stop calls as SetUp and TearDown.
 */
#include "wince/wince_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <set>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Calls `done` until it is true or 5 s pass; true when it became true.
template <typename F>
bool eventually(F done) {
    // Measured on the steady clock, so neither wall-time changes nor the emulated tick count can
    // shorten or stretch the 5 s.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // Polls every millisecond; returning false at the deadline lets an ASSERT fail instead of
        // the test hanging.
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

struct Event_case {
    const char* name;
    // manual and initial go to create_event; set_first and reset_first then call set_event and
    // reset_event, in that order.
    bool manual;
    bool initial;
    bool set_first;
    bool reset_first;
    bool first_poll;   // a 0 ms wait finds it signalled
    bool second_poll;  // and a second one still does
};

// An automatic event is consumed by the first successful poll, so its second poll times out, while
// a manual one stays signalled; a reset clears either kind.
TEST(WinceEvent, ResetModesAndInitialStateDecideWhatPollsSee) {
    const Event_case cases[] = {
        {"auto, initially set", false, true, false, false, true, false},
        {"manual, initially set", true, true, false, false, true, true},
        {"auto, clear", false, false, false, false, false, false},
        {"auto, set", false, false, true, false, true, false},
        {"manual, set", true, false, true, false, true, true},
        {"manual, set then reset", true, false, true, true, false, false},
        {"auto, initially set then reset", false, true, false, true, false, false},
    };
    for (const Event_case& c : cases) {
        SCOPED_TRACE(c.name);
        wince::Handle event = wince::create_event(c.manual, c.initial);
        ASSERT_NE(event, nullptr);
        if (c.set_first) {
            EXPECT_TRUE(wince::set_event(event));
        }
        if (c.reset_first) {
            EXPECT_TRUE(wince::reset_event(event));
        }
        EXPECT_EQ(wince::wait_for(event, 0), c.first_poll ? wince::wait_object_0 : wince::wait_timeout);
        EXPECT_EQ(wince::wait_for(event, 0) == wince::wait_object_0, c.second_poll);
        EXPECT_TRUE(wince::close_handle(event));
    }
}

// The waiters' time-outs run on the test clock, which never moves here: the
// test sees them parked, and those a set leaves waiting stay parked.
TEST(WinceEvent, AutomaticResetWakesExactlyOneWaiterPerSet) {
    // Each waiter asks for 10000 ms, but on the frozen test clock that time-out never comes, so
    // only a set ends a wait.
    constexpr int waiters = 4;
    wince::start_test_clock();
    for (bool manual : {false, true}) {
        SCOPED_TRACE(manual ? "manual" : "automatic");
        wince::Handle event = wince::create_event(manual, false);
        std::atomic<int> woken{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < waiters; ++i) {
            threads.emplace_back([&] {
                if (wince::wait_for(event, 10000) == wince::wait_object_0) {
                    ++woken;
                }
            });
        }
        // Waiting until all four are parked makes the zero count below meaningful and means the
        // set finds every waiter already blocked.
        ASSERT_TRUE(wince::await_parked_threads(waiters, 10000));
        EXPECT_EQ(woken.load(), 0);
        wince::set_event(event);
        // A manual event wakes all four waiters, an automatic one just one.
        const int expected = manual ? waiters : 1;
        ASSERT_TRUE(eventually([&] { return woken.load() >= expected; }));
        // The waiters a set did not wake must be parked again, so a late extra wake would show up
        // as a count above expected.
        EXPECT_TRUE(wince::await_parked_threads(waiters - expected, 10000));
        EXPECT_EQ(woken.load(), expected);
        // For the automatic event this is one more set per remaining waiter, three in all; for the
        // manual event the loop does not run.
        for (int i = expected; i < waiters; ++i) {
            wince::set_event(event);
        }
        for (auto& t : threads) {
            t.join();
        }
        EXPECT_EQ(woken.load(), waiters);
        // The automatic event's signals were all handed over, none is left.
        EXPECT_EQ(wince::wait_for(event, 0), manual ? wince::wait_object_0 : wince::wait_timeout);
        wince::close_handle(event);
    }
    wince::stop_test_clock();
}

// stop_set and work_set are the initial states of a manual stop event at index 0 and an automatic
// work event at index 1.
struct Any_case {
    const char* name;
    bool stop_set;
    bool work_set;
    uint32_t expected;
    bool work_left_signalled;  // the automatic work event was not consumed
};

// When both are signalled the lower index wins, and the automatic work event is left signalled
// because the wait did not return it. When only work is signalled, the wait takes it. Neither
// gives a timeout after 10 ms.
TEST(WinceEvent, WaitForOneOfTwoLetsTheStopEventWin) {
    const Any_case cases[] = {
        {"neither", false, false, wince::wait_timeout, false},
        {"work only", false, true, wince::wait_object_0 + 1, false},
        {"stop only", true, false, wince::wait_object_0, false},
        {"both", true, true, wince::wait_object_0, true},
    };
    for (const Any_case& c : cases) {
        SCOPED_TRACE(c.name);
        wince::Handle objects[2] = {wince::create_event(true, c.stop_set), wince::create_event(false, c.work_set)};
        EXPECT_EQ(wince::wait_for_any(objects, 2, 10), c.expected);
        EXPECT_EQ(wince::wait_for(objects[1], 0) == wince::wait_object_0, c.work_left_signalled);
        wince::close_handle(objects[0]);
        wince::close_handle(objects[1]);
    }
}

TEST(WinceEvent, WaitForOneOfTwoWakesOnALaterSignal) {
    wince::Handle objects[2] = {wince::create_event(true, false), wince::create_event(false, false)};
    std::thread setter([&] {
        std::this_thread::sleep_for(20ms);
        wince::set_event(objects[1]);
    });
    // The infinite wait ends when the other thread sets the work event after about 20 ms,
    // reporting index 1.
    EXPECT_EQ(wince::wait_for_any(objects, 2, wince::infinite), wince::wait_object_0 + 1);
    setter.join();
    // The wake consumed the automatic event.
    EXPECT_EQ(wince::wait_for(objects[1], 0), wince::wait_timeout);
    wince::close_handle(objects[0]);
    wince::close_handle(objects[1]);
}

TEST(WinceEvent, BadHandlesFailTheWait) {
    wince::Handle none[2] = {nullptr, nullptr};
    EXPECT_EQ(wince::wait_for(nullptr, 0), wince::wait_failed);
    EXPECT_EQ(wince::wait_for_any(none, 2, 0), wince::wait_failed);
    // Read after wait_for_any, the last failing call, so the code comes from its null handles.
    EXPECT_EQ(wince::last_error(), static_cast<uint32_t>(EINVAL));
    EXPECT_FALSE(wince::set_event(nullptr));
}

// Runs on the real clock with the count placed 20 ticks before the 32-bit wrap, so a 60 ms wait
// must cross it.
TEST(WinceTickCount, TimedWaitRunsItsFullTimeAcrossTheWrap) {
    wince::Handle event = wince::create_event(true, false);
    wince::set_tick_count(0xFFFFFFFFu - 20);
    const uint32_t start = wince::tick_count();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(wince::wait_for(event, 60), wince::wait_timeout);
    EXPECT_GE(std::chrono::steady_clock::now() - before, 60ms);
    EXPECT_LT(wince::tick_count(), start);  // the count wrapped during the wait
    // start is 0xFFFFFFEB, so ticks_since counts 21 ticks to reach 0 and the rest after it.
    EXPECT_GE(wince::ticks_since(start), 60u);
    wince::close_handle(event);
}

// The test clock, from here on: a tick count that holds still until moved.
class WinceTestClock : public ::testing::Test {
protected:
    void SetUp() override { wince::start_test_clock(); }
    void TearDown() override { wince::stop_test_clock(); }
};

TEST_F(WinceTestClock, SetValueIsReadBackAndRunsOnWithTheClock) {
    wince::set_tick_count(123456);
    EXPECT_EQ(wince::tick_count(), 123456u);
    const uint64_t c0 = wince::performance_counter();
    wince::advance_test_clock(5);
    EXPECT_EQ(wince::tick_count(), 123461u);
    // Five ticks are five milliseconds: the counter's change times 1000 over its frequency gives
    // 5, so the performance counter follows the test clock.
    EXPECT_EQ((wince::performance_counter() - c0) * 1000 / wince::performance_frequency(), 5u);
    // The difference is taken modulo 2^32: 0x10 - 0xFFFFFFF0 wraps to 0x20, 32 ticks.
    EXPECT_EQ(wince::ticks_between(0xFFFFFFF0u, 0x10u), 0x20u);
}

TEST_F(WinceTestClock, TimedWaitsAndSleepsEndWhenTheClockReachesTheirDeadline) {
    wince::Handle event = wince::create_event(true, false);
    wince::set_tick_count(0xFFFFFFFFu - 20);
    const uint32_t start = wince::tick_count();
    uint32_t wait_result = 0;
    uint32_t wait_ended = 0;
    uint32_t sleep_ended = 0;
    std::thread waiter([&] {
        wait_result = wince::wait_for(event, 60);
        wait_ended = wince::tick_count();
    });
    std::thread sleeper([&] {
        wince::sleep_ms(30);
        sleep_ended = wince::tick_count();
    });
    // Both threads must be parked before the clock moves; otherwise one could measure its deadline
    // from a later count.
    ASSERT_TRUE(wince::await_parked_threads(2, 10000));
    // Moving in two steps lets a sleep that ended a tick early record start + 29, which the check
    // below would report.
    wince::advance_test_clock(29);
    wince::advance_test_clock(1);
    sleeper.join();
    // With the sleeper gone, the waiter is the one parked thread; 30 more ticks reach its deadline
    // at start + 60.
    ASSERT_TRUE(wince::await_parked_threads(1, 10000));
    wince::advance_test_clock(29);
    wince::advance_test_clock(1);
    waiter.join();
    EXPECT_EQ(sleep_ended, start + 30) << "the sleep ended before its deadline";
    EXPECT_EQ(wait_result, wince::wait_timeout);
    EXPECT_EQ(wait_ended, start + 60) << "the wait ended before its deadline";
    // start + 60 is 0xFFFFFFEB + 60, which wraps to 39 in 32 bits.
    EXPECT_LT(wait_ended, start);  // the count wrapped during the wait
    wince::close_handle(event);
}

TEST_F(WinceTestClock, SignalsEndParkedWaitsAndAHeldSectionParksItsEntrant) {
    wince::Handle event = wince::create_event(false, false);
    uint32_t result = 0;
    // With the clock frozen, the 1000 ms time-out cannot expire, so only the set ends this wait.
    std::thread waiter([&] { result = wince::wait_for(event, 1000); });
    ASSERT_TRUE(wince::await_parked_threads(1, 10000));
    wince::set_event(event);
    waiter.join();
    EXPECT_EQ(result, wince::wait_object_0);
    wince::close_handle(event);

    wince::Critical_section* section = wince::create_critical_section();
    wince::enter_critical_section(section);
    std::thread entrant([&] {
        wince::enter_critical_section(section);
        wince::leave_critical_section(section);
    });
    // A thread blocked entering a held section counts as parked, just like one in a wait.
    EXPECT_TRUE(wince::await_parked_threads(1, 10000));
    wince::leave_critical_section(section);
    entrant.join();
    wince::delete_critical_section(section);
}

TEST(WinceCriticalSection, IsRecursiveForItsOwnerAndClosedToOthers) {
    wince::Critical_section* cs = wince::create_critical_section();
    wince::enter_critical_section(cs);
    wince::enter_critical_section(cs);
    // The owner now holds the section three times: two enters and this try.
    EXPECT_TRUE(wince::try_enter_critical_section(cs));
    bool other_got_it = true;
    // Another thread's try returns false at once while the owner holds it.
    std::thread([&] { other_got_it = wince::try_enter_critical_section(cs); }).join();
    EXPECT_FALSE(other_got_it);
    wince::leave_critical_section(cs);
    wince::leave_critical_section(cs);
    std::thread([&] { other_got_it = wince::try_enter_critical_section(cs); }).join();
    EXPECT_FALSE(other_got_it);  // still entered once
    wince::leave_critical_section(cs);
    // After the third leave the section is free; the other thread leaves again after entering, so
    // the section is not left held at deletion.
    std::thread([&] {
        other_got_it = wince::try_enter_critical_section(cs);
        if (other_got_it) {
            wince::leave_critical_section(cs);
        }
    }).join();
    EXPECT_TRUE(other_got_it);
    wince::delete_critical_section(cs);
}

TEST(WinceInterlocked, EveryIncrementReturnsADistinctNewValue) {
    constexpr int threads = 8;
    constexpr int per_thread = 5000;
    volatile int32_t counter = 0;
    std::vector<std::vector<int32_t>> seen(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        // Each thread records every value its increments return.
        pool.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                seen[t].push_back(wince::interlocked_increment(&counter));
            }
        });
    }
    for (auto& t : pool) {
        t.join();
    }
    std::set<int32_t> all;
    for (const auto& v : seen) {
        all.insert(v.begin(), v.end());
    }
    // 40000 distinct values from 1 to 40000 mean no two increments returned the same value and
    // none was lost.
    EXPECT_EQ(all.size(), static_cast<size_t>(threads * per_thread));
    EXPECT_EQ(*all.begin(), 1);
    EXPECT_EQ(*all.rbegin(), threads * per_thread);
    EXPECT_EQ(wince::interlocked_decrement(&counter), threads * per_thread - 1);
    // The comparand 0 does not match 39999, so nothing is stored and the current value comes back.
    EXPECT_EQ(wince::interlocked_compare_exchange(&counter, 7, 0), threads * per_thread - 1);
    // Now the comparand matches: 7 is stored and the old 39999 is returned.
    EXPECT_EQ(wince::interlocked_compare_exchange(&counter, 7, threads * per_thread - 1), threads * per_thread - 1);
    EXPECT_EQ(counter, 7);
}

TEST(WinceThreadId, IsTheKernelIdAndDiffersBetweenThreads) {
    const uint32_t mine = wince::current_thread_id();
    // The id is the kernel's gettid value.
    EXPECT_EQ(mine, static_cast<uint32_t>(syscall(SYS_gettid)));
    uint32_t other = mine;
    std::thread([&] { other = wince::current_thread_id(); }).join();
    EXPECT_NE(other, mine);
}

TEST(WinceTls, SlotsStartNullAndKeepOneValuePerThread) {
    const uint32_t slot = wince::tls_alloc();
    ASSERT_NE(slot, wince::tls_out_of_indexes);
    EXPECT_EQ(wince::tls_get(slot), nullptr);
    int mine = 1;
    EXPECT_TRUE(wince::tls_set(slot, &mine));
    void* seen_there = &mine;
    // A new thread reads the slot as nullptr, so the value set here belongs to this thread only.
    std::thread([&] { seen_there = wince::tls_get(slot); }).join();
    EXPECT_EQ(seen_there, nullptr);
    EXPECT_EQ(wince::tls_get(slot), &mine);
    EXPECT_TRUE(wince::tls_free(slot));
}

TEST(WinceTime, LocalAndSystemTimeMatchTheClock) {
    const time_t now = time(nullptr);
    tm local{};
    tm utc{};
    localtime_r(&now, &local);
    gmtime_r(&now, &utc);
    const wince::System_time l = wince::local_time();
    const wince::System_time u = wince::system_time();
    EXPECT_EQ(l.year, local.tm_year + 1900);
    EXPECT_EQ(l.day_of_week, local.tm_wday);
    EXPECT_EQ(u.hour, utc.tm_hour);  // both read within the same hour unless on its edge
    uint64_t l_ft = 0;
    uint64_t u_ft = 0;
    uint64_t back = 0;
    ASSERT_TRUE(wince::system_time_to_file_time(l, l_ft));
    ASSERT_TRUE(wince::system_time_to_file_time(u, u_ft));
    ASSERT_TRUE(wince::local_file_time_to_file_time(l_ft, back));
    // File times count 100 ns units, so 5 * 10000000 is five seconds; local time converted back to
    // UTC must land within that of the UTC reading.
    EXPECT_LT(std::llabs(static_cast<long long>(back - u_ft)), 5 * 10000000LL);
    ASSERT_TRUE(wince::file_time_to_local_file_time(u_ft, back));
    // UTC to local adds the zone's offset, tm_gmtoff seconds, expressed in 100 ns units.
    EXPECT_EQ(static_cast<long long>(back - u_ft), local.tm_gmtoff * 10000000LL);
}

// Rows give year, month, day of week with 0 for Sunday, day, hour, minute, second and
// milliseconds; 1970-01-01 is a Thursday, 4.
struct File_time_case {
    wince::System_time time;
    uint64_t file_time;
};

TEST(WinceTime, FileTimesConvertBothWays) {
    // The third row is one day, 864,000,000,000 units of 100 ns, after the Unix epoch. The fourth
    // is the 2000 leap day, where 999 ms becomes 9,990,000 units.
    const File_time_case cases[] = {
        {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
        {{1970, 1, 4, 1, 0, 0, 0, 0}, wince::file_time_of_unix_epoch},
        {{1970, 1, 5, 2, 0, 0, 0, 0}, 116445600000000000ull},
        {{2000, 2, 2, 29, 23, 59, 59, 999}, 125963423999990000ull},
        {{2010, 1, 5, 1, 0, 1, 30, 0}, 129067776900000000ull},
    };
    for (const File_time_case& c : cases) {
        SCOPED_TRACE(c.file_time);
        // Starts at 1, so the first row shows that the conversion writes 0.
        uint64_t ft = 1;
        ASSERT_TRUE(wince::system_time_to_file_time(c.time, ft));
        EXPECT_EQ(ft, c.file_time);
        wince::System_time back{};
        ASSERT_TRUE(wince::file_time_to_system_time(ft, back));
        EXPECT_EQ(back.year, c.time.year);
        EXPECT_EQ(back.month, c.time.month);
        // day_of_week is compared too, so the conversion back must compute it from the date.
        EXPECT_EQ(back.day_of_week, c.time.day_of_week);
        EXPECT_EQ(back.day, c.time.day);
        EXPECT_EQ(back.hour, c.time.hour);
        EXPECT_EQ(back.minute, c.time.minute);
        EXPECT_EQ(back.second, c.time.second);
        EXPECT_EQ(back.milliseconds, c.time.milliseconds);
    }
}

TEST(WinceTime, OutOfRangeFieldsAndFileTimesAreRejected) {
    // Each row breaks one rule: year before 1601, 29 February in a non-leap year, month 13, day 0,
    // hour 24, minute 60, second 60, or 1000 ms.
    const wince::System_time bad[] = {
        {1600, 12, 0, 31, 0, 0, 0, 0}, {2011, 2, 0, 29, 0, 0, 0, 0}, {2011, 13, 0, 1, 0, 0, 0, 0},
        {2011, 1, 0, 0, 0, 0, 0, 0},   {2011, 1, 0, 1, 24, 0, 0, 0}, {2011, 1, 0, 1, 0, 60, 0, 0},
        {2011, 1, 0, 1, 0, 0, 60, 0},  {2011, 1, 0, 1, 0, 0, 0, 1000},
    };
    for (const wince::System_time& t : bad) {
        uint64_t ft = 0;
        EXPECT_FALSE(wince::system_time_to_file_time(t, ft)) << t.year << "-" << t.month << "-" << t.day;
    }
    wince::System_time out{};
    // A file time with the top bit set is rejected.
    EXPECT_FALSE(wince::file_time_to_system_time(0x8000000000000000ull, out));
}

TEST(WinceMemoryStatus, ComesFromProcAndIsConsistent) {
    wince::Memory_status status{};
    ASSERT_TRUE(wince::memory_status(status));
    EXPECT_GT(status.total_phys, 0u);
    EXPECT_LE(status.avail_phys, status.total_phys);
    EXPECT_LE(status.memory_load, 100u);
    EXPECT_GT(wince::process_virtual_size(), 0u);
    // The available virtual space must be strictly below the total.
    EXPECT_LT(status.avail_virtual, status.total_virtual);
}

TEST(WinceLastError, IsKeptPerThreadAndHasASystemText) {
    wince::set_last_error(ENOENT);
    uint32_t there = 1;
    std::thread([&] { there = wince::last_error(); }).join();
    // A new thread starts with last error 0; the ENOENT set here stays with this thread.
    EXPECT_EQ(there, 0u);
    EXPECT_EQ(wince::last_error(), static_cast<uint32_t>(ENOENT));
    // The text is the system's description of the errno value.
    EXPECT_EQ(wince::error_text(ENOENT), "No such file or directory");
}

}  // namespace
