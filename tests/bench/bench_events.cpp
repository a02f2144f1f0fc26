// Cost of the framework's hot paths: one event through a queue, and one
// class lookup by dotted name in a registry of the application's size.

#include "NSEventQueue.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <string>
#include <vector>

namespace {

using navsys::CClassInfo;
using navsys::CEvent;
using navsys::CEventHandler;
using navsys::TObjRef;

// A bare event type with its own registered name, so the queue can route it to a handler installed
// for its class info.
class CBenchEvent : public CEvent {
    NS_DECLARE_CLASS(CBenchEvent)
};

// Counts handle() calls; the count is passed to DoNotOptimize after the loop so dispatch work
// cannot be dropped.
class CBenchHandler : public CEventHandler {
    NS_DECLARE_CLASS(CBenchHandler)
    long calls = 0;
    void handle(const TObjRef<CEvent>&) override { ++calls; }
};

}  // namespace

// Both classes register under these dotted names and count toward the registry size that
// registeredNames fills up to.
NS_IMPLEMENT_CLASS(CBenchEvent, "navsys.event.bench", CEvent)
NS_IMPLEMENT_CLASS(CBenchHandler, "navsys.eventhandler.bench", CEventHandler)

namespace {

// The handler is installed for CBenchEvent before any post, so every dispatch reaches it.
struct QueueWithHandler {
    QueueWithHandler() : handler(new CBenchHandler)
    {
        queue.installHandler(TObjRef<CEventHandler>(handler), CBenchEvent::classInfo());
    }
    navsys::CEventQueue queue;
    TObjRef<CBenchHandler> handler;
};

// One event object is reposted each iteration, timing queue traffic without allocating events.
void BM_PostAndDispatchSharedEvent(benchmark::State& state)
{
    QueueWithHandler q;
    const TObjRef<CEvent> event(new CBenchEvent);
    for (auto _ : state) {
        q.queue.post(event);
        q.queue.dispatch();
    }
    benchmark::DoNotOptimize(q.handler->calls);
}
BENCHMARK(BM_PostAndDispatchSharedEvent);

// A fresh event per iteration adds its allocation and release to the measured cost.
void BM_PostAndDispatchNewEvent(benchmark::State& state)
{
    QueueWithHandler q;
    for (auto _ : state) {
        q.queue.post(TObjRef<CEvent>(new CBenchEvent));
        q.queue.dispatch();
    }
    benchmark::DoNotOptimize(q.handler->calls);
}
BENCHMARK(BM_PostAndDispatchNewEvent);

// Fills the registry up to the application's 416 names with dotted names of
// the same shape, once per process.
const std::vector<std::string>& registeredNames()
{
    // Deques keep earlier elements in place on push_back, so the name pointers held by the records
    // stay valid.
    static std::deque<std::string> storage;
    static std::deque<CClassInfo> records;
    static std::vector<std::string> names;
    if (names.empty()) {
        const char* kinds[] = {"event", "drawer", "frame.state", "fsm", "api.map", "root"};
        for (int i = 0; navsys::CClassRegistry::instance()->count() < 416; ++i) {
            // For example i = 0 gives "navsys.event.bench0" and i = 7 gives
            // "navsys.drawer.bench7".
            storage.push_back(std::string("navsys.") + kinds[i % 6] + ".bench" + std::to_string(i));
            records.emplace_back(storage.back().c_str(), nullptr, nullptr, CEvent::classInfo());
        }
        const navsys::CClassRegistry* registry = navsys::CClassRegistry::instance();
        // The list covers every registered class, including the framework's own and the bench
        // classes, not only those added here.
        for (int i = 0; i < registry->count(); ++i)
            names.emplace_back(registry->at(i)->getName());
    }
    return names;
}

void BM_RegistryLookupByName(benchmark::State& state)
{
    const std::vector<std::string>& names = registeredNames();
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(navsys::findClassInfo(names[next].c_str()));
        // A stride of 97 scatters successive lookups; with 416 names, 97 and 416 share no factor,
        // so every name is visited before any repeats.
        next = (next + 97) % names.size();
    }
    state.counters["registry"] = static_cast<double>(names.size());
}
BENCHMARK(BM_RegistryLookupByName);

}  // namespace
