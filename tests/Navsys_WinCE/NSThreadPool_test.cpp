/*
 * Checks that CThreadPool::run starts a body on its own worker thread, which deletes itself when
 * done and runs at the requested priority clamped to -4..3. It also checks setting and reading the
 * current thread's priority. Finally it checks that CThread::Destroy on a self-deleting thread
 * returns 0 whether the thread is still running, deleting itself, or already gone.
 */
#include "NSThreadPool.h"

#include "NSThread.h"
#include "platform_log_capture.h"
#include "wince/wince_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <thread>

using namespace navsys;
using platform_test::LogCapture;

namespace {

// Notes its own priority and the handle that tells when its thread ended.
class PoolBody : public CThreadProc {
public:
    // The worker deletes itself once run returns, so the priority and the end handle have to be
    // recorded inside run. started is signalled last so that the test reads them only after they
    // are written.
    int run() override {
        priority = getThreadPriority(getCurrentThread());
        ended = thread()->endHandle();
        started->set();
        return 0;
    }
    TRefPtr<CSysEvent> started{CSysEvent::create(true, false)};
    int priority = 99;
    wince::Handle ended = nullptr;
};

}  // namespace

TEST(ThreadPool, RunStartsAnAutoDeleteWorkerAtTheCallersPriority) {
    const struct {
        int requested;
        int applied;
    } cases[] = {{0, 0}, {2, 2}, {-1, -1}, {5, 3}, {-7, -4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        LogCapture::instance().clear();
        TRefPtr<PoolBody> body(new PoolBody);
        ASSERT_TRUE(CThreadPool::run(body.get(), c.requested));
        ASSERT_TRUE(body->started->wait(5000));
        // The end handle taken inside run belongs to the test, which waits on it and then closes
        // it.
        ASSERT_EQ(wince::wait_for(body->ended, 5000), wince::wait_object_0);
        wince::close_handle(body->ended);
        EXPECT_EQ(body->priority, c.applied);
        // thread() answering nullptr shows that the worker detached itself from the body before
        // deleting itself.
        EXPECT_EQ(body->thread(), nullptr) << "the worker deleted itself";
        char line[120];
        std::snprintf(line, sizeof line, "CWin32Thread::CWin32Thread(CThreadPool worker, prio %d, stack size 65536): ",
                      c.requested);
        EXPECT_EQ(LogCapture::instance().count(line), 1u);
    }
}

TEST(ThreadPool, CurrentThreadPriorityIsSetWithoutClampingAndReadBack) {
    const struct {
        int set;
        int read;
    } cases[] = {{2, 2}, {-4, -4}, {3, 3}, {9, 0}, {-5, 0}, {0, 0}};
    // A separate std::thread is used so the test's own thread keeps its priority.
    std::thread([&] {
        for (const auto& c : cases) {
            EXPECT_TRUE(setThreadPriority(getCurrentThread(), c.set)) << c.set;
            EXPECT_EQ(getThreadPriority(getCurrentThread()), c.read) << c.set;
        }
    }).join();
}

namespace {

class Quick : public CThreadProc {
public:
    // The run count is raised under the mutex and waiters are woken, so waitForRuns sees every
    // run.
    int run() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        const int count = ++runs;
        ran.notify_all();
        return count;
    }
    // True once n runs have come, within a generous time.
    bool waitForRuns(int n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return ran.wait_for(lock, std::chrono::seconds(10), [&] { return runs >= n; });
    }
    std::mutex mutex;
    std::condition_variable ran;
    int runs = 0;
};

}  // namespace

TEST(ThreadPool, DestroyOfAnAutoDeleteWorkerNeverTouchesItAfterItDeletedItself) {
    // The worker may end and delete itself before, during or after Destroy;
    // every order must give 0 without reaching a freed object.
    TRefPtr<Quick> body(new Quick);
    // One body is shared by 200 self-deleting threads. Yielding on odd rounds shifts when Destroy
    // meets the thread, covering more of the orders the comment above names.
    for (int i = 0; i < 200; ++i) {
        CThread* thread = CThread::create(body.get(), "quick", true, 0, 0);
        ASSERT_NE(thread, nullptr);
        if (i % 2)
            std::this_thread::yield();
        EXPECT_EQ(CThread::Destroy(thread, true, 5000), 0) << i;
    }
    // Every thread must still have run the body, even when Destroy came first.
    EXPECT_TRUE(body->waitForRuns(200));
}
