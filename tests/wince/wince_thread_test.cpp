/*
 * Checks threads made by create_thread: a suspended start that waits for resume_thread, priority
 * levels kept per thread, a floor under the stack size, exit codes, and a handle that stays usable
 * after its creator closes the original. probe_routine runs in each created thread, stores the
 * priority and actual stack size it sees in a Probe, and returns 42 as its exit code. A thread
 * handle is waited on like an event and stays signalled once the thread has ended.
 */
#include "wince/wince_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <pthread.h>
#include <thread>

namespace {

struct Probe {
    // Atomic because the created thread writes it while the test thread may read it; the other
    // fields are read only after a wait has seen the thread end.
    std::atomic<bool> ran{false};
    int level_seen = -1;
    size_t stack_seen = 0;
};

uint32_t probe_routine(void* p) {
    Probe* probe = static_cast<Probe*>(p);
    probe->level_seen = wince::get_thread_priority(wince::current_thread());
    pthread_attr_t attr;
    // Reads the running thread's own attributes, so stack_seen is the size it was given, not the
    // size requested.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &probe->stack_seen);
    pthread_attr_destroy(&attr);
    probe->ran = true;
    return 42;
}

TEST(WinceThread, SuspendedThreadRunsOnlyAfterResumeWithItsPriorityInPlace) {
    Probe probe;
    uint32_t id = 0;
    wince::Handle t = wince::create_thread(0, probe_routine, &probe, true, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
    // Set while the thread is suspended; level_seen later shows the level was already in place
    // when the routine ran.
    ASSERT_TRUE(wince::set_thread_priority(t, wince::priority_idle));
    // Still suspended, so a 30 ms wait times out.
    EXPECT_EQ(wince::wait_for(t, 30), wince::wait_timeout);
    EXPECT_FALSE(probe.ran);
    uint32_t code = 0;
    ASSERT_TRUE(wince::get_exit_code(t, code));
    EXPECT_EQ(code, wince::still_active);

    ASSERT_TRUE(wince::resume_thread(t));
    ASSERT_EQ(wince::wait_for(t, 5000), wince::wait_object_0);
    EXPECT_TRUE(probe.ran);
    EXPECT_EQ(probe.level_seen, wince::priority_idle);
    ASSERT_TRUE(wince::get_exit_code(t, code));
    EXPECT_EQ(code, 42u);
    // A thread handle stays signalled, like a manual-reset event.
    EXPECT_EQ(wince::wait_for(t, 0), wince::wait_object_0);
    EXPECT_TRUE(wince::close_handle(t));
}

TEST(WinceThread, StackSizeHasASafeFloor) {
    struct Case {
        uint32_t requested;
        size_t at_least;
    };
    const Case cases[] = {
        {0, wince::stack_floor},
        {16384, wince::stack_floor},
        {131072, wince::stack_floor},
        {4u << 20, 4u << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        // Requests of 0, 16 KiB and 128 KiB all come out as stack_floor and 4 MiB as asked, never
        // below PTHREAD_STACK_MIN.
        EXPECT_EQ(wince::effective_stack_size(c.requested), std::max(c.at_least, size_t(PTHREAD_STACK_MIN)));
        Probe probe;
        wince::Handle t = wince::create_thread(c.requested, probe_routine, &probe, false, nullptr);
        ASSERT_EQ(wince::wait_for(t, 5000), wince::wait_object_0);
        EXPECT_GE(probe.stack_seen, c.at_least);
        EXPECT_EQ(wince::thread_stack_size(t), wince::effective_stack_size(c.requested));
        wince::close_handle(t);
    }
}

TEST(WinceThread, PriorityLevelsAreRecordedAndBadOnesRefused) {
    wince::Handle self = wince::current_thread();
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(wince::current_thread(), self);
    EXPECT_EQ(wince::get_thread_priority(self), wince::priority_normal);
    // Raising urgency is usually refused by the system: still recorded, no failure.
    EXPECT_TRUE(wince::set_thread_priority(self, wince::priority_time_critical));
    EXPECT_EQ(wince::get_thread_priority(self), wince::priority_time_critical);
    EXPECT_TRUE(wince::set_thread_priority(self, wince::priority_normal));
    // 8 and -1 are refused, as are a null handle and an event handle.
    EXPECT_FALSE(wince::set_thread_priority(self, 8));
    EXPECT_FALSE(wince::set_thread_priority(self, -1));
    EXPECT_FALSE(wince::set_thread_priority(nullptr, 3));
    wince::Handle event = wince::create_event(true, false);
    EXPECT_FALSE(wince::set_thread_priority(event, 3));  // not a thread
    wince::close_handle(event);
}

TEST(WinceThread, HandleClosedByTheCreatorStaysValidForTheThread) {
    Probe probe;
    wince::Handle t = wince::create_thread(0, probe_routine, &probe, true, nullptr);
    // The duplicate stays usable after the original is closed, so the resume and wait below still
    // reach the thread.
    wince::Handle kept = wince::duplicate_handle(t);
    wince::close_handle(t);
    wince::resume_thread(kept);
    EXPECT_EQ(wince::wait_for(kept, 5000), wince::wait_object_0);
    EXPECT_TRUE(probe.ran);
    wince::close_handle(kept);
}

}  // namespace
