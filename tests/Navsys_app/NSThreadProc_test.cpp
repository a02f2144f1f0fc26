/*
 * Tests how an event's reset mode decides whether a wait consumes the signal, timed waits on an
 * event that is never set, and a thread body that accepts priority and stop calls before any
 * thread exists.
 */
#include "NSThreadProc.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using navsys::CSysEvent;
using navsys::CThreadProc;
using navsys::TRefPtr;

TEST(CSysEvent, ResetModeDecidesWhetherAWaitConsumesTheSignal)
{
    // manual and initial configure the event. first and second are the results of two zero-timeout
    // waits made right after creation: an auto-reset event signalled at creation is consumed by
    // the first wait, while a manual one stays signalled.
    struct Case {
        bool manual;
        bool initial;
        bool first;
        bool second;
    };
    const Case cases[] = {
        {false, false, false, false},
        {false, true, true, false},
        {true, false, false, false},
        {true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "manual " << c.manual << " initial " << c.initial);
        TRefPtr<CSysEvent> event(CSysEvent::create(c.manual, c.initial));
        EXPECT_EQ(event->wait(0), c.first);
        EXPECT_EQ(event->wait(0), c.second);
        EXPECT_NE(event->set(), 0);
        event->wait();  // returns at once: signalled
        // After set() and one wait, only a manual event is still signalled.
        EXPECT_EQ(event->wait(0), c.manual);
        event->set();
        event->reset();
        EXPECT_FALSE(event->wait(0));
    }
}

TEST(CSysEvent, TimedWaitRunsOutOnASilentEvent)
{
    TRefPtr<CSysEvent> event(new CSysEvent(true, false));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(event->wait(30));
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(30));
}

class Idle : public CThreadProc {
public:
    int run() override { return 0; }
};

TEST(CThreadProc, PriorityBeforeAnyThreadRunsItDoesNothing)
{
    TRefPtr<CThreadProc> body(new Idle);
    EXPECT_EQ(body->thread(), nullptr);
    body->setThreadPriority(3);
    // With no thread, neither call creates one, so thread() stays null.
    body->stop();
    EXPECT_EQ(body->thread(), nullptr);
}

}  // namespace
