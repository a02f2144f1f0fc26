/*
 * Tests the periodic timer class through a subclass that records each tick's count, time and
 * thread. The fixture runs the timer against a test clock that moves only when told. Each step
 * waits until the timer thread is parked in its period wait and then moves the clock, so tick
 * times are exact multiples of the period after start. Tests without the fixture use the real
 * clock and check only counts, threads and priority.
 */
#include "NSTimerSync.h"

#include "NSKernel.h"
#include "NSThread.h"
#include "wince/wince_kernel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

constexpr auto generous = std::chrono::seconds(10);
constexpr std::uint32_t generous_ms = 10000;

class RecordingTimer : public navsys::CTimerSync {
public:
    // Runs on the timer thread. It records under the mutex and wakes waitForTicks.
    void onTimer(int count) override {
        std::lock_guard<std::mutex> guard(mutex_);
        counts_.push_back(count);
        times_.push_back(navsys::getTickCount());
        threads_.insert(std::this_thread::get_id());
        ticked_.notify_all();
    }

    // Waits until at least n ticks arrived; false after a generous time.
    bool waitForTicks(std::size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return ticked_.wait_for(lock, generous, [&] { return counts_.size() >= n; });
    }
    std::vector<int> counts() {
        std::lock_guard<std::mutex> guard(mutex_);
        return counts_;
    }
    std::vector<std::uint64_t> times() {
        std::lock_guard<std::mutex> guard(mutex_);
        return times_;
    }
    std::size_t threadCount() {
        std::lock_guard<std::mutex> guard(mutex_);
        return threads_.size();
    }

    // Ends the timer thread and waits for it.
    void finish() {
        // thread() is null when the timer never started. A nonzero result from Destroy fails the
        // test.
        if (navsys::CThread* thread = this->thread()) {
            EXPECT_EQ(navsys::CThread::Destroy(thread, true, 5000), 0);
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable ticked_;
    std::vector<int> counts_;
    std::vector<std::uint64_t> times_;
    std::set<std::thread::id> threads_;
};

// The timer waits on the test clock: each step parks the timer thread in its
// period wait, then moves the clock; a tick's time shows when it came.
class TimerSyncOnTestClock : public ::testing::Test {
protected:
    void SetUp() override { wince::start_test_clock(); }
    void TearDown() override { wince::stop_test_clock(); }

    // Moves the clock by ms once the timer waits for its period.
    static void advanceWhenWaiting(std::uint32_t ms) {
        // Waiting for one parked thread first makes each clock move land while the timer is inside
        // its period wait.
        ASSERT_TRUE(wince::await_parked_threads(1, generous_ms));
        wince::advance_test_clock(ms);
    }
};

TEST_F(TimerSyncOnTestClock, TicksComeOnePeriodApartWithCountsFromZero) {
    navsys::TRefPtr<RecordingTimer> timer(new RecordingTimer);
    timer->setPeriod(40);
    const std::uint64_t started = navsys::getTickCount();
    timer->start();
    timer->start();  // a second start only resumes
    for (std::size_t i = 0; i < 4; ++i) {
        // Moving 39 ms first leaves the timer 1 ms short, so the tick cannot come before the
        // second move. times[i] then equals started + 40 × (i + 1), for example started + 160 for
        // the fourth tick.
        advanceWhenWaiting(39);
        wince::advance_test_clock(1);
        ASSERT_TRUE(timer->waitForTicks(i + 1));
    }
    timer->finish();

    const std::vector<int> counts = timer->counts();
    const std::vector<std::uint64_t> times = timer->times();
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(counts[i], static_cast<int>(i));
        EXPECT_EQ(times[i], started + 40 * (i + 1)) << i;
    }
    // A single thread id across all ticks shows the second start made no new thread.
    EXPECT_EQ(timer->threadCount(), 1u);
}

TEST_F(TimerSyncOnTestClock, PauseDropsTheCutPeriodAndResumeWaitsAFullOne) {
    navsys::TRefPtr<RecordingTimer> timer(new RecordingTimer);
    timer->setPeriod(60);
    timer->start();
    advanceWhenWaiting(60);
    ASSERT_TRUE(timer->waitForTicks(1));
    // The clock is 20 ms into the second period when the pause comes, and that part is dropped.
    advanceWhenWaiting(20);
    timer->pause(true);
    wince::advance_test_clock(150);  // the paused loop waits on nothing timed

    const std::uint64_t resumed = navsys::getTickCount();
    timer->pause(false);
    // After resume a full 60 ms must pass again: 59, then 1. The tick lands at resumed + 60 and
    // its count is 1.
    advanceWhenWaiting(59);
    wince::advance_test_clock(1);
    ASSERT_TRUE(timer->waitForTicks(2));
    timer->finish();
    EXPECT_EQ(timer->counts()[1], 1);
    EXPECT_EQ(timer->times()[1], resumed + 60) << "a paused timer ticked, or resumed early";
}

// Uses the real clock. After a pause, start() resumes ticking on the original thread, and counts
// carry on from where they stopped, reaching 2 at the third tick.
TEST(TimerSync, StartAfterPauseResumesTheSameThread) {
    navsys::TRefPtr<RecordingTimer> timer(new RecordingTimer);
    timer->setPeriod(20);
    timer->start();
    ASSERT_TRUE(timer->waitForTicks(1));
    timer->pause(true);
    timer->start();
    ASSERT_TRUE(timer->waitForTicks(3));
    timer->finish();
    EXPECT_EQ(timer->threadCount(), 1u);
    EXPECT_EQ(timer->counts()[2], 2);
}

TEST(TimerSync, PriorityBeforeStartIsGivenToTheThread) {
    navsys::TRefPtr<RecordingTimer> timer(new RecordingTimer);
    // The priority is stored before any thread exists and given to the thread that start()
    // creates. A later setPriority changes the running thread.
    timer->setPriority(-1);
    EXPECT_FALSE(timer->isRunning());
    timer->setPeriod(10);
    timer->start();
    ASSERT_TRUE(timer->waitForTicks(1));
    ASSERT_NE(timer->thread(), nullptr);
    EXPECT_EQ(timer->thread()->priority(), -1);
    EXPECT_EQ(timer->thread()->name(), navsys::CString("TimerSync"));
    timer->setPriority(2);
    EXPECT_EQ(timer->thread()->priority(), 2);
    timer->finish();
}

}  // namespace
