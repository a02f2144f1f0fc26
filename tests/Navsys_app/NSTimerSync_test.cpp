#include "NSTimerSync.h"

#include "NSThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto generous = std::chrono::seconds(5);

class RecordingTimer : public navsys::CTimerSync {
public:
    void onTimer(int count) override {
        std::lock_guard<std::mutex> guard(mutex_);
        counts_.push_back(count);
        times_.push_back(Clock::now());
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
    std::vector<Clock::time_point> times() {
        std::lock_guard<std::mutex> guard(mutex_);
        return times_;
    }
    std::size_t threadCount() {
        std::lock_guard<std::mutex> guard(mutex_);
        return threads_.size();
    }

    // Ends the timer thread and waits for it.
    void finish() {
        if (navsys::CThread* thread = this->thread()) {
            EXPECT_EQ(navsys::CThread::Destroy(thread, true, 5000), 0);
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable ticked_;
    std::vector<int> counts_;
    std::vector<Clock::time_point> times_;
    std::set<std::thread::id> threads_;
};

TEST(TimerSync, TicksComeOnePeriodApartWithCountsFromZero) {
    navsys::TRefPtr<RecordingTimer> timer(new RecordingTimer);
    timer->setPeriod(40);
    const Clock::time_point started = Clock::now();
    timer->start();
    timer->start();  // a second start only resumes
    ASSERT_TRUE(timer->waitForTicks(4));
    timer->finish();

    const std::vector<int> counts = timer->counts();
    const std::vector<Clock::time_point> times = timer->times();
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(counts[i], static_cast<int>(i));
    EXPECT_GE(times[0] - started, std::chrono::milliseconds(39));
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_GE(times[i] - times[i - 1], std::chrono::milliseconds(39)) << i;
    EXPECT_EQ(timer->threadCount(), 1u);
}

TEST(TimerSync, PauseDropsTheCutPeriodAndResumeWaitsAFullOne) {
    navsys::TRefPtr<RecordingTimer> timer(new RecordingTimer);
    timer->setPeriod(60);
    timer->start();
    ASSERT_TRUE(timer->waitForTicks(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    timer->pause(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(timer->counts().size(), 1u) << "a paused timer ticked";

    const Clock::time_point resumed = Clock::now();
    timer->pause(false);
    ASSERT_TRUE(timer->waitForTicks(2));
    timer->finish();
    EXPECT_EQ(timer->counts()[1], 1);
    EXPECT_GE(timer->times()[1] - resumed, std::chrono::milliseconds(59));
}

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
