/*
 * Tests CEventQueue. On dispatch, posted events go to the handlers installed for their exact
 * class, in post order, on the dispatching thread. The fixture owns one queue and a journal that
 * every CRecorder appends to, so each test compares a list of handler-name-plus-tag strings. The
 * cases cover duplicate installs and removal, the handled flag, and handlers that change the
 * handler set or clear the queue mid-delivery. They also cover cancelling by class, delayed events
 * under a wrapping tick counter, nested dispatch, posting from four threads, and release of events
 * on clear and destruction.
 */
#include "NSEventQueue.h"

#include "wince/wince_kernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace navsys_test {

using navsys::CClassInfo;
using navsys::CEvent;
using navsys::CEventHandler;
using navsys::CEventQueue;
using navsys::TObjRef;

// Atomic because events are created on poster threads in the four-thread test. It shows that every
// event is destroyed once it is delivered, cancelled or dropped.
std::atomic<int> g_queueEventsAlive{0};

class CQueueEvent : public CEvent {
    NS_DECLARE_CLASS(CQueueEvent)
    CQueueEvent() { ++g_queueEventsAlive; }
    ~CQueueEvent() override { --g_queueEventsAlive; }
    // Identifies the event in the journal.
    int tag = 0;
};

class CDerivedQueueEvent : public CQueueEvent {
    NS_DECLARE_CLASS(CDerivedQueueEvent)
};

class COtherQueueEvent : public CEvent {
    NS_DECLARE_CLASS(COtherQueueEvent)
    int tag = 0;
};

NS_IMPLEMENT_CLASS(CQueueEvent, "navsys.test.queue.event", CEvent)
NS_IMPLEMENT_CLASS(CDerivedQueueEvent, "navsys.test.queue.event.derived", CQueueEvent)
NS_IMPLEMENT_CLASS(COtherQueueEvent, "navsys.test.queue.other", CEvent)

struct Delivery {
    std::string handler;
    int tag;
    std::thread::id thread;
};

// Records every call; an optional action runs inside the call.
class CRecorder : public CEventHandler {
    NS_DECLARE_CLASS(CRecorder)
    std::string name;
    // Points at the fixture's journal. Each recorder must get it from EventQueue::recorder,
    // because handle dereferences it unchecked.
    std::vector<Delivery>* journal = nullptr;
    std::function<void(const TObjRef<CEvent>&)> action;

    void handle(const TObjRef<CEvent>& event) override
    {
        // Both casts are checked. A CQueueEvent or a subclass takes the first tag, a
        // COtherQueueEvent the second, and any other class records -1.
        TObjRef<CQueueEvent> queued(event);
        TObjRef<COtherQueueEvent> other(event);
        const int tag = queued.isValid() ? queued->tag : other.isValid() ? other->tag : -1;
        journal->push_back({name, tag, std::this_thread::get_id()});
        if (action)
            action(event);
    }
};
NS_IMPLEMENT_CLASS(CRecorder, "navsys.test.queue.recorder", CEventHandler)

class EventQueue : public ::testing::Test {
public:
    // Returns the only reference. Installing the recorder gives the queue another one.
    TObjRef<CRecorder> recorder(const std::string& name)
    {
        TObjRef<CRecorder> r(new CRecorder);
        r->name = name;
        r->journal = &journal_;
        return r;
    }

    template <class E = CQueueEvent>
    TObjRef<E> event(int tag)
    {
        TObjRef<E> e(new E);
        e->tag = tag;
        return e;
    }

    void install(const TObjRef<CRecorder>& handler, const CClassInfo* info)
    {
        queue_.installHandler(TObjRef<CEventHandler>(handler), info);
    }

    // Posts a fresh CQueueEvent. It is used from handler actions and from the poster threads
    // alike.
    void post(int tag) { queue_.post(TObjRef<CEvent>(event(tag))); }

    std::vector<std::string> calls() const
    {
        std::vector<std::string> out;
        for (const Delivery& d : journal_)
            out.push_back(d.handler + std::to_string(d.tag));
        return out;
    }

    // Handlers write to this without a lock, which is sound only because every delivery runs on
    // the dispatching thread.
    std::vector<Delivery> journal_;
    CEventQueue queue_;
};

using Calls = std::vector<std::string>;

TEST_F(EventQueue, DeliversInPostOrderOnTheDispatchingThread)
{
    TObjRef<CRecorder> a = recorder("a");
    install(a, CQueueEvent::classInfo());
    // An event posted during a pass waits for the next dispatch, so each dispatch delivers only
    // what was queued when it began.
    a->action = [this](const TObjRef<CEvent>& e) {
        if (TObjRef<CQueueEvent>(e)->tag == 1)
            post(9);  // goes to the next pass
    };
    post(1);
    post(2);
    post(3);
    queue_.dispatch();
    EXPECT_EQ(calls(), (Calls{"a1", "a2", "a3"}));
    for (const Delivery& d : journal_)
        EXPECT_EQ(d.thread, std::this_thread::get_id());
    queue_.dispatch();
    EXPECT_EQ(calls(), (Calls{"a1", "a2", "a3", "a9"}));
    queue_.dispatch();
    // A dispatch with nothing queued delivers nothing.
    EXPECT_EQ(journal_.size(), 4u);
}

TEST_F(EventQueue, OnlyHandlersOfTheExactClassReceive)
{
    install(recorder("base"), CQueueEvent::classInfo());
    install(recorder("other"), COtherQueueEvent::classInfo());
    // No handler is installed for CDerivedQueueEvent, and the base-class handler does not receive
    // it. The event is still released.
    queue_.post(TObjRef<CEvent>(event<CDerivedQueueEvent>(1)));
    queue_.post(TObjRef<CEvent>(event<COtherQueueEvent>(2)));
    post(3);
    queue_.dispatch();
    EXPECT_EQ(calls(), (Calls{"other2", "base3"}));
    EXPECT_EQ(g_queueEventsAlive, 0);  // the unhandled event was released
}

TEST_F(EventQueue, InstallingTwiceKeepsOneNodeAndRemovalDropsTheEntry)
{
    TObjRef<CRecorder> a = recorder("a");
    TObjRef<CRecorder> b = recorder("b");
    // The list holds one class twice and a null entry, and the count 3 covers all three.
    const CClassInfo* twice[] = {CQueueEvent::classInfo(), nullptr, CQueueEvent::classInfo()};
    queue_.installHandler(TObjRef<CEventHandler>(a), 3, twice);
    install(a, CQueueEvent::classInfo());
    install(a, COtherQueueEvent::classInfo());
    install(b, COtherQueueEvent::classInfo());
    post(1);
    queue_.dispatch();
    // Four installs of a for CQueueEvent still give one delivery, so duplicates collapse into one
    // entry.
    EXPECT_EQ(calls(), (Calls{"a1"}));

    // A count of 1 removes a only for the first listed class. The overload without classes removes
    // a from every class.
    queue_.removeHandler(TObjRef<CEventHandler>(a), 1, twice);
    EXPECT_FALSE(queue_.hasHandler(a.get(), CQueueEvent::classInfo()));
    EXPECT_TRUE(queue_.hasHandler(a.get(), COtherQueueEvent::classInfo()));
    queue_.removeHandler(TObjRef<CEventHandler>(a));
    EXPECT_FALSE(queue_.hasHandler(a.get(), COtherQueueEvent::classInfo()));
    EXPECT_TRUE(queue_.hasHandler(b.get(), COtherQueueEvent::classInfo()));
    // The queue has released every reference it held to a, leaving only the test's own.
    EXPECT_EQ(a->refCount(), 1);
    post(2);
    queue_.post(TObjRef<CEvent>(event<COtherQueueEvent>(3)));
    queue_.dispatch();
    EXPECT_EQ(calls(), (Calls{"a1", "b3"}));
}

TEST_F(EventQueue, HandledFlagStopsTheDelivery)
{
    TObjRef<CRecorder> a = recorder("a");
    install(a, CQueueEvent::classInfo());
    install(recorder("b"), CQueueEvent::classInfo());
    // Setting FLAG_HANDLED during a call skips the remaining handlers for that event. An event
    // posted already flagged reaches no handler.
    a->action = [](const TObjRef<CEvent>& e) {
        if (TObjRef<CQueueEvent>(e)->tag == 1)
            e->setFlags(CEvent::FLAG_HANDLED);
    };
    post(1);
    post(2);
    TObjRef<CQueueEvent> handled = event(3);
    handled->setFlags(CEvent::FLAG_HANDLED);
    queue_.post(TObjRef<CEvent>(handled));
    queue_.dispatch();
    EXPECT_EQ(calls(), (Calls{"a1", "a2", "b2"}));
}

TEST_F(EventQueue, HandlersMayChangeTheirSetDuringDelivery)
{
    struct Case {
        const char* what;
        std::function<void(EventQueue&, TObjRef<CRecorder>&, TObjRef<CRecorder>&)> inA;
        Calls first;   // delivery of event 1
        Calls second;  // delivery of event 2
    };
    // After a removes its own entry or b's, delivery of the current event still goes on to the
    // entries that remain. A handler added mid-delivery, including a re-added a, receives the
    // current event at the end of the list. Clearing the queue drops the handlers as well.
    const Case cases[] = {
        {"a removes itself",
         [](EventQueue& q, TObjRef<CRecorder>& a, TObjRef<CRecorder>&) {
             q.queue_.removeHandler(TObjRef<CEventHandler>(a));
         },
         {"a1", "b1", "c1"}, {"b2", "c2"}},
        {"a removes the next handler",
         [](EventQueue& q, TObjRef<CRecorder>&, TObjRef<CRecorder>& b) {
             q.queue_.removeHandler(TObjRef<CEventHandler>(b));
         },
         {"a1", "c1"}, {"a2", "c2"}},
        {"a appends a handler",
         [](EventQueue& q, TObjRef<CRecorder>&, TObjRef<CRecorder>&) {
             q.install(q.recorder("d"), CQueueEvent::classInfo());
         },
         {"a1", "b1", "c1", "d1"}, {"a2", "b2", "c2", "d2"}},
        {"a removes and re-adds itself",
         [](EventQueue& q, TObjRef<CRecorder>& a, TObjRef<CRecorder>&) {
             q.queue_.removeHandler(TObjRef<CEventHandler>(a));
             q.install(a, CQueueEvent::classInfo());
         },
         {"a1", "b1", "c1", "a1"}, {"b2", "c2", "a2"}},
        {"a clears the queue",
         [](EventQueue& q, TObjRef<CRecorder>&, TObjRef<CRecorder>&) { q.queue_.clear(); },
         {"a1"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        journal_.clear();
        queue_.clear();
        TObjRef<CRecorder> a = recorder("a");
        TObjRef<CRecorder> b = recorder("b");
        install(a, CQueueEvent::classInfo());
        install(b, CQueueEvent::classInfo());
        install(recorder("c"), CQueueEvent::classInfo());
        bool done = false;
        CRecorder* rawA = a.get();
        // done limits the action to the first call. rawA rebuilds a reference for inA because the
        // test drops its own handle below.
        a->action = [&c, &b, &done, rawA, this](const TObjRef<CEvent>&) {
            if (!done) {
                done = true;
                TObjRef<CRecorder> self(rawA);
                c.inA(*this, self, b);
            }
        };
        a.reset();  // the queue holds a's only reference now
        post(1);
        queue_.dispatch();
        EXPECT_EQ(calls(), c.first);
        journal_.clear();
        post(2);
        queue_.dispatch();
        EXPECT_EQ(calls(), c.second);
    }
}

TEST_F(EventQueue, CancelRemovesQueuedEventsOfTheClassAndItsSubclasses)
{
    install(recorder("q"), CQueueEvent::classInfo());
    install(recorder("d"), CDerivedQueueEvent::classInfo());
    install(recorder("o"), COtherQueueEvent::classInfo());
    post(1);
    queue_.post(TObjRef<CEvent>(event<CDerivedQueueEvent>(2)));
    queue_.post(TObjRef<CEvent>(event<COtherQueueEvent>(3)));
    post(4);
    queue_.cancel(CQueueEvent::classInfo());
    // A null class cancels nothing: the COtherQueueEvent survives and is delivered.
    queue_.cancel(nullptr);
    EXPECT_EQ(g_queueEventsAlive, 0);
    queue_.dispatch();
    EXPECT_EQ(calls(), (Calls{"o3"}));

    // Cancelling the last queued event leaves a list that takes new posts.
    post(5);
    queue_.cancel(CQueueEvent::classInfo());
    post(6);
    queue_.dispatch();
    EXPECT_EQ(calls(), (Calls{"o3", "q6"}));
}

TEST_F(EventQueue, DelayedEventWaitsBehindLaterPostsUntilDue)
{
    // The tick counter is process-wide, so it is restored after the loop.
    const std::uint32_t savedTicks = wince::tick_count();
    // The second start is 256 below the 32-bit limit, so adding 30000 and 60000 wraps past zero,
    // and the due check must still hold.
    for (std::uint32_t start : {5000u, 0xFFFFFF00u}) {
        SCOPED_TRACE(start);
        journal_.clear();
        queue_.clear();
        TObjRef<CRecorder> a = recorder("a");
        install(a, CQueueEvent::classInfo());
        a->action = [this](const TObjRef<CEvent>& e) {
            if (TObjRef<CQueueEvent>(e)->tag == 2)
                post(3);
        };
        wince::set_tick_count(start);
        TObjRef<CQueueEvent> delayed = event(1);
        // Due 60000 ticks after it is posted, so it is not yet due 30000 ticks later.
        delayed->setDelay(60000);
        queue_.post(TObjRef<CEvent>(delayed));
        post(2);
        queue_.dispatch();
        EXPECT_EQ(calls(), (Calls{"a2"}));
        wince::set_tick_count(start + 30000);
        queue_.dispatch();
        // The delayed event was re-posted when the first pass reached it,
        // ahead of event 3 posted later in that pass.
        EXPECT_EQ(calls(), (Calls{"a2", "a3"}));
        wince::set_tick_count(start + 60000);
        queue_.dispatch();
        // At exactly the delay the event becomes due.
        EXPECT_EQ(calls(), (Calls{"a2", "a3", "a1"}));
    }
    wince::set_tick_count(savedTicks);
}

TEST_F(EventQueue, NestedPassPostponesTheRestOfTheOuterPass)
{
    TObjRef<CRecorder> a = recorder("a");
    install(a, CQueueEvent::classInfo());
    // The nested dispatch delivers only event 10. The outer pass stops after event 1, and events
    // 2, 3 and 11 wait for the following dispatch.
    a->action = [this](const TObjRef<CEvent>& e) {
        if (TObjRef<CQueueEvent>(e)->tag == 1) {
            post(10);
            queue_.dispatch();
            post(11);
        }
    };
    post(1);
    post(2);
    post(3);
    queue_.dispatch();
    EXPECT_EQ(calls(), (Calls{"a1", "a10"}));
    queue_.dispatch();
    EXPECT_EQ(calls(), (Calls{"a1", "a10", "a2", "a3", "a11"}));
}

TEST_F(EventQueue, EventsPostedFromFourThreadsAreDeliveredOnceEach)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    TObjRef<CRecorder> a = recorder("a");
    install(a, CQueueEvent::classInfo());
    std::atomic<int> ready{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t, &ready, &finished] {
            ++ready;
            // Each poster spins until all four have started, so their posts overlap.
            while (ready.load() < kThreads)
                std::this_thread::yield();
            for (int i = 0; i < kPerThread; ++i)
                post(t * kPerThread + i);
            ++finished;
        });
    }
    // Dispatch while the posts are still arriving, then drain.
    while (finished.load() < kThreads)
        queue_.dispatch();
    queue_.dispatch();
    for (std::thread& thread : threads)
        thread.join();

    ASSERT_EQ(journal_.size(), static_cast<size_t>(kThreads * kPerThread));
    std::vector<int> next(kThreads, 0);
    for (const Delivery& d : journal_) {
        EXPECT_EQ(d.thread, std::this_thread::get_id());
        const int t = d.tag / kPerThread;
        // Posts from one thread keep their order, though posts from different threads interleave.
        ASSERT_EQ(d.tag % kPerThread, next[t]) << "posts of one thread arrive in order";
        ++next[t];
    }
    EXPECT_EQ(g_queueEventsAlive, 0);
}

TEST_F(EventQueue, ClearingAndDestructionReleaseQueuedEvents)
{
    {
        CEventQueue local;
        local.post(TObjRef<CEvent>(event(1)));
        // Posting an empty reference is accepted and adds no live event.
        local.post(TObjRef<CEvent>());
        EXPECT_EQ(g_queueEventsAlive, 1);
    }
    EXPECT_EQ(g_queueEventsAlive, 0);
    TObjRef<CRecorder> a = recorder("a");
    install(a, CQueueEvent::classInfo());
    post(1);
    queue_.clear();
    EXPECT_EQ(g_queueEventsAlive, 0);
    // clear also releases installed handlers. The queue has dropped its reference to a, and the
    // later event reaches no handler.
    EXPECT_EQ(a->refCount(), 1);
    post(2);
    queue_.dispatch();
    EXPECT_TRUE(journal_.empty());
}

}  // namespace navsys_test
