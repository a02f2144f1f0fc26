/*
 * Checks the CThread wrapper: its creation log line and priority are in place before the body
 * runs, the application-to-kernel priority scale, and stopping through the body's stop hook and
 * the thread's stop event. It also covers Destroy timing out on a body that will not stop,
 * waitEvent results, self-deleting threads, and exceptions thrown by a body. Each test starts a
 * CThreadProc through CThread::create and ends it with CThread::Destroy. The body is detached from
 * its thread once that succeeds.
 */
#include "NSThread.h"

#include "platform_log_capture.h"
#include "wince/wince_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;
using navsys::CSysEvent;
using navsys::CThread;
using navsys::CThreadProc;
using navsys::TRefPtr;
using platform_test::LogCapture;

// Records what was true when run() began.
class Observer : public CThreadProc {
public:
    explicit Observer(std::string creationLine) : creationLine_(std::move(creationLine)) {}
    int run() override
    {
        // The expected creation line is counted from inside run, so a count of 1 proves it was
        // logged before the body started.
        logLinesBefore = LogCapture::instance().count(creationLine_);
        levelBefore = wince::get_thread_priority(wince::current_thread());
        ran = true;
        return 0;
    }
    std::atomic<bool> ran{false};
    size_t logLinesBefore = 0;
    int levelBefore = -1;

private:
    std::string creationLine_;
};

TEST(CThread, CreationLineAndPriorityComeBeforeTheBodyRuns)
{
    struct Case {
        const char* name;
        int priority;
        int stack;
        int loggedStack;
        int applied;
    };
    // A stack size of 0 is logged as the default 65536. Priorities are clamped to -4..3, so 5
    // becomes 3 and -7 becomes -4.
    const Case cases[] = {
        {"normal", 0, 0, 65536, 0},
        {"lowered", -2, 0, 65536, -2},
        {"route_nav", 0, 131072, 131072, 0},
        {"too urgent", 5, 0, 65536, 3},
        {"too idle", -7, 16384, 16384, -4},
    };
    LogCapture::instance().clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char line[160];
        std::snprintf(line, sizeof line, "CWin32Thread::CWin32Thread(%s, prio %d, stack size %d): ", c.name,
                      c.priority, c.loggedStack);
        TRefPtr<Observer> body(new Observer(line));
        CThread* thread = CThread::create(body.get(), c.name, false, c.priority, c.stack);
        ASSERT_NE(thread, nullptr);
        // The test expects wait to answer false here, after which run must have finished.
        ASSERT_FALSE(thread->wait(5000));
        EXPECT_TRUE(body->ran);
        EXPECT_EQ(body->logLinesBefore, 1u);
        // The kernel level seen from inside run must already match the clamped priority.
        EXPECT_EQ(body->levelBefore, navsys::systemPriorityLevel(c.applied));
        EXPECT_EQ(thread->priority(), c.applied);
        EXPECT_EQ(thread->name(), navsys::CString(c.name));
        EXPECT_EQ(body->thread(), thread);
        EXPECT_EQ(CThread::Destroy(thread, false, 1000), 0);
        EXPECT_EQ(body->thread(), nullptr);
    }
}

TEST(CThread, PriorityScaleMapsOntoKernelLevels)
{
    // The level is 3 - priority, for example -2 gives 5. An out-of-range priority gives level 3,
    // which is priority 0's level. Level 8 reads back as priority 0.
    const int levels[] = {7, 6, 5, 4, 3, 2, 1, 0};  // for -4 .. 3
    for (int p = -4; p <= 3; ++p) {
        EXPECT_EQ(navsys::systemPriorityLevel(p), levels[p + 4]) << p;
        EXPECT_EQ(navsys::applicationPriority(levels[p + 4]), p) << p;
    }
    EXPECT_EQ(navsys::systemPriorityLevel(9), 3);
    EXPECT_EQ(navsys::systemPriorityLevel(-5), 3);
    EXPECT_EQ(navsys::applicationPriority(8), 0);
}

// Loops on the thread's two-object wait until stopped; counts its work.
class Worker : public CThreadProc {
public:
    int run() override
    {
        // waitEvent answers true on the work signal or on a timeout, and false once a stop is
        // requested. The loop therefore ends only on stop.
        while (thread()->waitEvent(*work, 10000)) {
            ++rounds;
            worked->set();
        }
        // Records whether the stop hook had run by the time the stop event ended the wait.
        stopEventSeenAfterHook = stopHookCalled.load();
        return 7;
    }
    void stop() override { stopHookCalled = true; }
    TRefPtr<CSysEvent> work{CSysEvent::create(false, false)};
    TRefPtr<CSysEvent> worked{CSysEvent::create(true, false)};
    std::atomic<int> rounds{0};
    std::atomic<bool> stopHookCalled{false};
    bool stopEventSeenAfterHook = false;
};

TEST(CThread, DestroyStopsAWorkerThroughItsHookAndStopEvent)
{
    LogCapture::instance().clear();
    TRefPtr<Worker> body(new Worker);
    CThread* thread = CThread::create(body.get(), "worker", false, 0, 0);
    body->work->set();
    EXPECT_EQ(LogCapture::instance().count("CWin32Thread::CWin32Thread(worker, prio 0, stack size 65536): "), 1u);
    ASSERT_TRUE(body->worked->wait(10000));
    EXPECT_EQ(body->rounds, 1);
    wince::Handle ended = thread->endHandle();
    // Destroy with true calls the body's stop hook and signals the stop event, then waits for the
    // thread. The end handle then gives run's return value, 7, as the exit code.
    EXPECT_EQ(CThread::Destroy(thread, true, 5000), 0);
    EXPECT_TRUE(body->stopEventSeenAfterHook);
    uint32_t code = 0;
    ASSERT_TRUE(wince::get_exit_code(ended, code));
    EXPECT_EQ(code, 7u);
    wince::close_handle(ended);
}

// Ignores stop requests until released.
class Stubborn : public CThreadProc {
public:
    int run() override
    {
        // Polls a flag that only the test sets, so a stop request has no effect.
        while (!released) {
            std::this_thread::sleep_for(1ms);
        }
        return 0;
    }
    std::atomic<bool> released{false};
};

TEST(CThread, DestroyTimesOutOnABodyThatDoesNotStopAndKeepsTheObject)
{
    LogCapture::instance().clear();
    TRefPtr<Stubborn> body(new Stubborn);
    CThread* thread = CThread::create(body.get(), "stubborn", false, 0, 0);
    const auto before = std::chrono::steady_clock::now();
    // After 200 ms Destroy gives up and returns 1. It logs the object's address in hex, cut to
    // unsigned, and leaves the object alive.
    EXPECT_EQ(CThread::Destroy(thread, true, 200), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - before, 200ms);
    char line[120];
    std::snprintf(line, sizeof line,
                  "CThread::Destroy(%x): timeout (200 ms) while waiting on thread; memory not freed",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(thread)));
    EXPECT_EQ(LogCapture::instance().count(line), 1u);
    EXPECT_EQ(thread->name(), navsys::CString("stubborn"));  // still alive
    EXPECT_EQ(body->thread(), thread);
    body->released = true;
    // Once the body is released, a Destroy without a stop request returns 0.
    EXPECT_EQ(CThread::Destroy(thread, false, 5000), 0);
}

TEST(CThread, WaitEventReportsStopTimeOutAndSignal)
{
    TRefPtr<Stubborn> body(new Stubborn);
    CThread* thread = CThread::create(body.get(), "waiter", false, 0, 0);
    TRefPtr<CSysEvent> event(CSysEvent::create(false, false));
    auto before = std::chrono::steady_clock::now();
    // With the event unsignalled, waitEvent waits the full 50 ms and answers true.
    EXPECT_TRUE(thread->waitEvent(*event, 50));  // time-out
    EXPECT_GE(std::chrono::steady_clock::now() - before, 50ms);
    event->set();
    EXPECT_TRUE(thread->waitEvent(*event, 5000));  // signalled
    thread->stop();
    event->set();
    // The stop is seen before the signalled event, so that auto-reset event stays signalled, as
    // the next check shows.
    EXPECT_FALSE(thread->waitEvent(*event));  // stop wins, also without time-out
    EXPECT_FALSE(thread->waitEvent(*event, 0));
    EXPECT_TRUE(event->wait(0));  // the work signal was left alone
    body->released = true;
    EXPECT_EQ(CThread::Destroy(thread, false, 5000), 0);
}

class Counted : public CThreadProc {
public:
    // Counts live instances and signals freed from the destructor, so the test can see the
    // self-deleting thread delete the body.
    Counted(std::atomic<int>& alive, CSysEvent& freed) : alive_(alive), freed_(freed) { ++alive_; }
    ~Counted() override
    {
        --alive_;
        freed_.set();
    }
    int run() override
    {
        while (!released) {
            std::this_thread::sleep_for(1ms);
        }
        return 0;
    }
    void stop() override { released = true; }
    std::atomic<bool> released{false};

private:
    std::atomic<int>& alive_;
    CSysEvent& freed_;
};

TEST(CThread, AutoDeleteThreadFreesItselfAndDestroyNeverTouchesItAfterwards)
{
    std::atomic<int> alive{0};
    TRefPtr<CSysEvent> freed(CSysEvent::create(true, false));
    // The body is created with new and not held by the test. The self-deleting thread is the only
    // one that frees it.
    CThread* running = CThread::create(new Counted(alive, *freed), "auto", true, 0, 0);
    EXPECT_EQ(CThread::Destroy(running, true, 5000), 0);
    ASSERT_TRUE(freed->wait(10000));
    EXPECT_EQ(alive, 0);
    // Destroy after the object deleted itself: recognised as gone.
    EXPECT_EQ(CThread::Destroy(running, true, 100), 0);
}

class Thrower : public CThreadProc {
public:
    // An exception from run is logged and turns into exit code 0xFFFFFFFF, without ending the test
    // process.
    int run() override { throw std::runtime_error("body failed on purpose"); }
};

TEST(CThread, ExceptionFromTheBodyEndsOnlyItsThreadWithCodeMinusOne)
{
    LogCapture::instance().clear();
    TRefPtr<Thrower> body(new Thrower);
    CThread* thread = CThread::create(body.get(), "thrower", false, 0, 0);
    wince::Handle ended = thread->endHandle();
    EXPECT_EQ(CThread::Destroy(thread, false, 5000), 0);
    uint32_t code = 0;
    ASSERT_TRUE(wince::get_exit_code(ended, code));
    EXPECT_EQ(code, 0xFFFFFFFFu);
    wince::close_handle(ended);
    EXPECT_EQ(LogCapture::instance().count("body failed on purpose"), 1u);
}

TEST(CThread, BodyCanChangeItsOwnPriorityWhileRunning)
{
    // Started at priority 1, the body lowers itself to -3 from inside run, and the kernel level is
    // read back right after.
    class Raiser : public CThreadProc {
    public:
        int run() override
        {
            setThreadPriority(-3);
            level = wince::get_thread_priority(wince::current_thread());
            return 0;
        }
        int level = -1;
    };
    TRefPtr<Raiser> body(new Raiser);
    CThread* thread = CThread::create(body.get(), "raiser", false, 1, 0);
    EXPECT_EQ(CThread::Destroy(thread, false, 5000), 0);
    EXPECT_EQ(body->level, navsys::systemPriorityLevel(-3));
}

}  // namespace
