/*
 * Tests that CCriticalSection is recursive and that the scoped lock helpers behave correctly. A
 * try-lock from another thread shows whether the section is still held. The owner may enter any
 * number of times, and the section is free only after every entry is left. A try-lock that failed
 * must not leave on destruction.
 */
#include "NSCriticalSection.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using navsys::CCriticalSection;
using navsys::CCriticalSectionLock;
using navsys::CCriticalSectionTryLock;

// Runs the try-lock on a separate thread and joins it, so it fails whenever the calling thread
// still holds the section.
bool lockedFromAnotherThread(CCriticalSection& cs)
{
    bool locked = false;
    std::thread([&] {
        CCriticalSectionTryLock tryLock(cs);
        locked = tryLock.locked();
    }).join();
    return locked;
}

TEST(CCriticalSection, OwnerMayEnterAgainAndMustLeaveAsOften)
{
    CCriticalSection cs;
    {
        CCriticalSectionLock outer(cs);
        {
            // The lock accepts a pointer as well as a reference.
            CCriticalSectionLock inner(&cs);
            EXPECT_TRUE(cs.tryEnter());
            cs.leave();
            EXPECT_FALSE(lockedFromAnotherThread(cs));
        }
        EXPECT_FALSE(lockedFromAnotherThread(cs));
    }
    EXPECT_TRUE(lockedFromAnotherThread(cs));
}

TEST(CCriticalSection, TryLockLeavesOnlyWhatItEntered)
{
    CCriticalSection cs;
    // Both flags are guarded by m and signalled through cv. The holder has surely entered before
    // the try-lock runs, and it stays inside until release is set.
    bool heldElsewhere = false;
    bool release = false;
    std::thread holder;
    {
        std::mutex m;
        std::condition_variable cv;
        holder = std::thread([&] {
            cs.enter();
            {
                std::unique_lock<std::mutex> lock(m);
                heldElsewhere = true;
                cv.notify_all();
                cv.wait(lock, [&] { return release; });
            }
            cs.leave();
        });
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return heldElsewhere; });
        {
            CCriticalSectionTryLock tryLock(cs);
            EXPECT_FALSE(tryLock.locked());
            // Retrying through tryLock also fails while the other thread holds the section.
            EXPECT_FALSE(tryLock.tryLock());
        }  // must not leave the holder's entry
        release = true;
        cv.notify_all();
    }
    holder.join();
    {
        CCriticalSectionTryLock tryLock(cs);
        EXPECT_TRUE(tryLock.locked());
        EXPECT_FALSE(lockedFromAnotherThread(cs));
    }
    EXPECT_TRUE(lockedFromAnotherThread(cs));
}

}  // namespace
