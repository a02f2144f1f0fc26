#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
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

using Clock = std::chrono::steady_clock;

// A thread that takes `mutex` with a timed lock at "holder.cpp:7" and keeps it
// until `release_at` returns true; `taken` is signalled once it holds it.
class Holder {
public:
    template <class ReleaseAt>
    Holder(CNamedMutex& mutex, ReleaseAt release_at)
        : thread_([this, &mutex, release_at] {
              Timed_mutex_lock lock(mutex, "holder.cpp:7");
              id_ = wince::current_thread_id();
              signal();
              while (!release_at())
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }) {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [this] { return taken_; });
    }
    ~Holder() { thread_.join(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    Holder(Holder&&) = delete;
    Holder& operator=(Holder&&) = delete;
    std::uint32_t id() const { return id_; }

private:
    void signal() {
        std::lock_guard<std::mutex> lock(m_);
        taken_ = true;
        cv_.notify_all();
    }
    std::mutex m_;
    std::condition_variable cv_;
    bool taken_ = false;
    std::uint32_t id_ = 0;
    std::thread thread_;
};

std::string hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", v);
    return buf;
}

}  // namespace

TEST(NamedMutex, WaitOverOneHundredMillisecondsIsLoggedWithTheHolder) {
    auto& log = Log_capture::start();
    CNamedMutex mutex("Store2_pager::pager_mutex_");
    std::atomic<Clock::rep> waiting_since{0};
    // The holder lets go 150 ms after the waiter starts to wait.
    Holder holder(mutex, [&] {
        const auto since = waiting_since.load();
        return since != 0 &&
               Clock::now().time_since_epoch().count() - since >=
                   std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(150))
                       .count();
    });
    waiting_since = Clock::now().time_since_epoch().count();
    { Timed_mutex_lock lock(mutex, "waiter.cpp:21"); }

    const auto waited = log.lines_with("to lock mutex");
    ASSERT_EQ(waited.size(), 1u);
    const std::string first = message_of(waited[0].line);
    float ms = 0;
    ASSERT_EQ(std::sscanf(first.c_str(), "waited %f ms", &ms), 1) << first;
    EXPECT_GE(ms, 150.0f);
    EXPECT_NE(first.find("ms to lock mutex 0x"), std::string::npos);
    EXPECT_NE(first.find(" 'Store2_pager::pager_mutex_'"), std::string::npos);
    const std::uint32_t me = wince::current_thread_id();
    EXPECT_EQ(log.lines_with("  in thread").size(), 1u);
    EXPECT_EQ(message_of(log.lines_with("  in thread")[0].line),
              "  in thread " + std::to_string(me) + " (" + hex(me) + ") at 'waiter.cpp:21'");
    EXPECT_EQ(message_of(log.lines_with("  was in thread")[0].line),
              "  was in thread " + std::to_string(holder.id()) + " (" + hex(holder.id()) +
                  ") at 'holder.cpp:7'");
    EXPECT_EQ(waited[0].level, 1);
}

TEST(NamedMutex, WaitUnderOneHundredMillisecondsIsNotLogged) {
    auto& log = Log_capture::start();
    CNamedMutex mutex("Sp_index::mutex");
    // Held 100 ms in all; the waiter comes 30 ms after the holder took it.
    const auto taken = Clock::now();
    Holder holder(mutex, [taken] { return Clock::now() - taken >= std::chrono::milliseconds(100); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    { Timed_mutex_lock lock(mutex, "waiter.cpp:40"); }
    EXPECT_EQ(log.line_count(), 0u);
    EXPECT_EQ(mutex.owner_location(), std::string("waiter.cpp:40"));
}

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
    EXPECT_FALSE(std::async(std::launch::async, [&] { return mutex.try_enter(); }).get());
    mutex.leave();
    mutex.leave();
    ASSERT_TRUE(mutex.try_enter());
    mutex.leave();
    EXPECT_EQ(mutex.owner_location(), nullptr);
    EXPECT_EQ(mutex.owner_thread(), 0u);
    se_log_enable(false);
    { Timed_mutex_lock lock(mutex, "b.cpp:2"); }
    EXPECT_EQ(mutex.owner_location(), nullptr) << "with logging off the lock is untimed";
    EXPECT_EQ(CNamedMutex().name(), "");
}

TEST(Stopwatch, SumsCompletedRunsOnly) {
    Stopwatch watch;
    EXPECT_EQ(watch.elapsed_ms(), 0.0f);
    EXPECT_FALSE(watch.running());
    watch.stop();
    EXPECT_EQ(watch.run_count(), 0u);
    { Stopwatch_scope scope(watch); std::this_thread::sleep_for(std::chrono::milliseconds(5)); }
    EXPECT_EQ(watch.run_count(), 1u);
    const float first = watch.elapsed_ms();
    EXPECT_GE(first, 5.0f);
    watch.start();
    watch.start();  // completes the running run first
    EXPECT_EQ(watch.run_count(), 2u);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_LT(watch.elapsed_ms() - first, 1.0f) << "a run in progress is not counted";
    watch.stop();
    EXPECT_EQ(watch.run_count(), 3u);
    EXPECT_GE(watch.elapsed_ms(), first + 2.0f);
}

TEST(Stopwatch, CountsConvertWithAFrequencyOfZeroTreatedAsOne) {
    EXPECT_EQ(Stopwatch::counts_to_ms(0, 1000000), 0.0f);
    EXPECT_EQ(Stopwatch::counts_to_ms(1500, 1000000), 1.5f);
    EXPECT_EQ(Stopwatch::counts_to_ms(3, 0), 3000.0f);
}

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
