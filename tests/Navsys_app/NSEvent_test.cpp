/*
 * Tests the event base class: its flag bits, delays measured against the wince tick count
 * (including the 32-bit wrap of that count), and the per-class shared instance from
 * TSingletoneEvent. The shared-instance tests check both how long that instance lives and that it
 * is built only once when many threads ask for it at the same moment.
 */
#include "NSEvent.h"

#include "wince/wince_kernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace navsys_test {

using navsys::CEvent;
using navsys::TObjRef;

class CPlainEvent : public CEvent {
    NS_DECLARE_CLASS(CPlainEvent)
};

// The flag set in this constructor lets the shared-instance test confirm that instance() built the
// object through this constructor.
class CSharedEvent : public navsys::TSingletoneEvent<CSharedEvent> {
    NS_DECLARE_CLASS(CSharedEvent)
    CSharedEvent() { setFlags(FLAG_FSM); }
};

// Only ever made by the concurrent first call below.
std::atomic<int> g_racedMade{0};
// Each construction bumps g_racedMade, so the race test can count how many objects instance()
// built.
class CRacedEvent : public navsys::TSingletoneEvent<CRacedEvent> {
    NS_DECLARE_CLASS(CRacedEvent)
    CRacedEvent() { ++g_racedMade; }
};

NS_IMPLEMENT_CLASS(CPlainEvent, "navsys.test.event.plain", CEvent)
NS_IMPLEMENT_CLASS(CSharedEvent, "navsys.test.event.shared", CEvent)
NS_IMPLEMENT_CLASS(CRacedEvent, "navsys.test.event.raced", CEvent)

// Restores a tick count near the real one, so later tests see no jump back.
class EventTicks : public ::testing::Test {
protected:
    ~EventTicks() override { wince::set_tick_count(saved_); }

private:
    // Read when the fixture is built, before the test body moves the tick count away from it.
    std::uint32_t saved_ = wince::tick_count();
};

TEST(Event, NewEventHasNoFlagsAndNoDelay)
{
    TObjRef<CPlainEvent> event(new CPlainEvent);
    EXPECT_EQ(event->getFlags(), 0u);
    EXPECT_FALSE(event->isDelayed());
    EXPECT_FALSE(event->isPending());
    event->setFlags(CEvent::FLAG_FSM);
    // This mask already passes with only FLAG_FSM set, so testFlags does not need every bit of the
    // mask to be set; the check below shows that 257 is what FLAG_FSM and FLAG_HANDLED give
    // together.
    EXPECT_TRUE(event->testFlags(257));
    EXPECT_FALSE(event->testFlags(CEvent::FLAG_HANDLED));
    event->setFlags(CEvent::FLAG_HANDLED);
    EXPECT_EQ(event->getFlags(), 257u);
}

TEST_F(EventTicks, DelayedEventIsPendingUntilDueAlsoAcrossTheTickWrap)
{
    // Each later tick is set well inside or well past the delay, so the
    // milliseconds that pass while the test runs cannot change the answer.
    struct Case {
        const char* what;
        std::uint32_t start;
        std::uint32_t delay;
        std::uint32_t later;
        bool pending;
    };
    // The wrap rows hold when elapsed time is the unsigned difference modulo 2^32: 5000 -
    // 0xFFFFFF00 wraps to 5256, which is under the 60000 delay, while 60000 - 0xFFFFFF00 gives
    // 60256, which is past it.
    const Case cases[] = {
        {"no time passed", 1000, 500, 1000, true},
        {"well before due", 1000, 500, 1300, true},
        {"due", 1000, 500, 1500, false},
        {"long past due", 1000, 500, 90000, false},
        {"zero delay", 1000, 0, 1000, false},
        {"wrap, before due", 0xFFFFFF00u, 60000, 5000, true},
        {"wrap, due", 0xFFFFFF00u, 60000, 60000, false},
        {"started at tick 0", 0, 500, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TObjRef<CPlainEvent> event(new CPlainEvent);
        // The tick is set before setDelay, so the delay counts from c.start.
        wince::set_tick_count(c.start);
        event->setDelay(c.delay);
        EXPECT_TRUE(event->isDelayed());
        EXPECT_EQ(event->getDelay(), c.delay);
        wince::set_tick_count(c.later);
        EXPECT_EQ(event->isPending(), c.pending);
    }
}

TEST(Event, SharedInstanceIsOneObjectKeptUntilExit)
{
    TObjRef<CSharedEvent> first = CSharedEvent::instance();
    TObjRef<CSharedEvent> second = CSharedEvent::instance();
    ASSERT_TRUE(first.isValid());
    EXPECT_EQ(first, second);
    EXPECT_TRUE(first->isA(CSharedEvent::classInfo()));
    EXPECT_TRUE(first->testFlags(CEvent::FLAG_FSM));
    CSharedEvent* raw = first.get();
    first.reset();
    second.reset();
    // Both local references are gone, yet one reference remains for the shared instance, and the
    // next instance() call hands back the same object.
    EXPECT_EQ(raw->refCount(), 1);
    EXPECT_EQ(CSharedEvent::instance().get(), raw);
}

TEST(Event, SharedInstanceIsMadeOnceUnderConcurrentFirstCalls)
{
    std::atomic<int> ready{0};
    std::vector<CRacedEvent*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&ready, &seen, t] {
            ++ready;
            // Spinning until all eight threads have arrived makes their first instance() calls
            // overlap as closely as possible.
            while (ready.load() < 8)
                std::this_thread::yield();
            seen[t] = CRacedEvent::instance().get();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(g_racedMade, 1);
    for (CRacedEvent* event : seen)
        EXPECT_EQ(event, seen[0]);
}

}  // namespace navsys_test
