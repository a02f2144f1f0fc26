/*
 * Checks the kernel wrappers for events, waits, critical sections, thread-local slots and tick
 * counts.
 */
#include "NSKernel.h"

#include <gtest/gtest.h>

#include <thread>

using namespace navsys;

TEST(PlatformKernel, TimedWaitIsFalseOnlyWhenItTimesOut) {
    wince::Handle manual = createSysEvent(true, false);
    ASSERT_NE(manual, nullptr);
    EXPECT_FALSE(waitSysObjectFor(manual, 0)) << "a clear event times out at once";
    EXPECT_TRUE(setSysEvent(manual));
    EXPECT_TRUE(waitSysObjectFor(manual, 0));
    EXPECT_TRUE(waitSysObjectFor(manual, 0)) << "a manual-reset event stays signalled";
    EXPECT_EQ(waitSysObject(manual), wince::wait_object_0);
    EXPECT_TRUE(resetSysEvent(manual));
    EXPECT_FALSE(waitSysObjectFor(manual, 0));
    EXPECT_TRUE(closeSysHandle(manual));
    // A null handle makes the wait fail rather than time out, so the result is true.
    EXPECT_TRUE(waitSysObjectFor(nullptr, 0)) << "a failed wait did not time out";
}

TEST(PlatformKernel, CriticalSectionIsReenteredByItsOwnerOnly) {
    wince::Critical_section* section = createCriticalSection();
    enterCriticalSection(section);
    // The owner may enter again, and each entry needs its own leave, hence the two
    // leaveCriticalSection calls.
    EXPECT_TRUE(tryEnterCriticalSection(section));
    bool other = true;
    // Another thread cannot take the section while it is held.
    std::thread([&] { other = tryEnterCriticalSection(section); }).join();
    EXPECT_FALSE(other);
    leaveCriticalSection(section);
    leaveCriticalSection(section);
    deleteCriticalSection(section);
}

TEST(PlatformKernel, TlsSlotReadsNullInEveryThreadUntilThatThreadSetsIt) {
    const uint32_t slot = allocTlsSlot();
    int value = 0;
    EXPECT_EQ(getTlsValue(slot), nullptr);
    EXPECT_TRUE(setTlsValue(slot, &value));
    EXPECT_EQ(getTlsValue(slot), &value);
    void* seen = &value;
    // A new thread sees null in the slot even though this thread set it.
    std::thread([&] { seen = getTlsValue(slot); }).join();
    EXPECT_EQ(seen, nullptr);
    freeTlsSlot(slot);
}

TEST(PlatformKernel, TickCountIsTheKernelCountWidenedWithAZeroHighWord) {
    // The kernel count is set just below wrap-around; a result below 2^32 shows the high word is
    // zero.
    wince::set_tick_count(0xFFFFFFF0u);
    EXPECT_LT(getTickCount(), 1ull << 32);
    EXPECT_GE(getPerformanceFrequency(), 1u);
}
