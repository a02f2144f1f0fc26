#pragma once
// Event queues: events posted from any thread, delivered on the dispatching
// thread to the handlers registered for each event's exact class.
//
// CEventQueue invariants:
// - incoming_ and processing_ point at the two members of lists_, never the
//   same one; posts go to incoming_, a dispatch pass swaps them and drains
//   processing_ (re-read before every pop, so a nested pass may swap again);
// - the handler map holds at most one entry per class record, in ascending
//   order of record address, and never an entry whose set is empty.
// Locks: lock_ guards the incoming_/processing_ pointers and serialises post,
// cancel, swapLists and clear's emptying of the lists; each CEventList's own
// lock guards its nodes (order: queue lock, then list lock, then pool locks).
// The handler map and the handler sets have no lock: install, remove, lookup,
// clear and dispatch of one queue run on one thread (the main drawing thread).
// Handlers are called with no queue lock held, so they may post, cancel,
// install, remove and dispatch.
//
// CHandlerSet: handlers in insertion order, each at most once. While a
// delivery runs, a removed handler's node stays linked but empty and is
// unlinked when the outermost delivery ends, so a handler may remove itself
// or others during its call; a handler appended during a delivery is reached
// by it.

#include "NSCriticalSection.h"
#include "NSEvent.h"

namespace navsys {

template <class T>
struct TRefNode;

// Locked FIFO of event references.
class CEventList {
public:
    CEventList();
    ~CEventList();
    CEventList(const CEventList&) = delete;
    CEventList& operator=(const CEventList&) = delete;
    CEventList(CEventList&&) = delete;
    CEventList& operator=(CEventList&&) = delete;

    void push(const TObjRef<CEvent>& event);
    // The head event; empty when the list is empty.
    TObjRef<CEvent> pop();
    // Removes every event of the class or of a class derived from it.
    void removeKindOf(const CClassInfo* info);
    void clear();
    bool isEmpty() const;

    using Node = TRefNode<CEvent>;

private:
    // Unlinked nodes are freed after the list lock is left, so that events
    // are destroyed outside it.
    static void freeChain(Node* chain);

    Node* head_;
    Node* tail_;
    mutable CCriticalSection lock_;
};

// The ordered handlers of one event class; always held by TRefPtr (a
// delivery keeps the set alive through its own reference).
class CHandlerSet : public CRefCounter {
public:
    CHandlerSet();
    ~CHandlerSet() override;

    // Appends the handler unless the set already holds it; empty is ignored.
    void add(const TObjRef<CEventHandler>& handler);
    void remove(const CEventHandler* handler);
    // Calls the handlers in order until the event carries CEvent::FLAG_HANDLED.
    void deliver(const TObjRef<CEvent>& event);
    bool isEmpty() const { return live_ == 0; }
    bool contains(const CEventHandler* handler) const;
    void clear();

    using Node = TRefNode<CEventHandler>;

private:
    Node* find(const CEventHandler* handler) const;
    void drop(Node* node);
    // Unlinks the nodes emptied during deliveries.
    void sweep();

    Node* head_;
    int live_;
    int delivering_;
};

class CEventQueue {
public:
    CEventQueue();
    ~CEventQueue();
    CEventQueue(const CEventQueue&) = delete;
    CEventQueue& operator=(const CEventQueue&) = delete;
    CEventQueue(CEventQueue&&) = delete;
    CEventQueue& operator=(CEventQueue&&) = delete;

    // Adds the handler to the set of each of the count classes (null records
    // are skipped).
    void installHandler(const TObjRef<CEventHandler>& handler, int count,
                        const CClassInfo* const* classes);
    void installHandler(const TObjRef<CEventHandler>& handler, const CClassInfo* info)
    {
        installHandler(handler, 1, &info);
    }
    // Removes the handler from the listed classes, or from every class when
    // count is 0. Sets left empty are dropped with their entries.
    void removeHandler(const TObjRef<CEventHandler>& handler, int count = 0,
                       const CClassInfo* const* classes = nullptr);
    // Whether the handler is registered for exactly this class.
    bool hasHandler(const CEventHandler* handler, const CClassInfo* info) const;

    // Any thread. An empty reference is refused with a warning.
    void post(const TObjRef<CEvent>& event);
    // Any thread: drops queued events of the class or derived classes.
    void cancel(const CClassInfo* info);
    // One delivery pass; on the dispatching thread only.
    void dispatch();
    void swapLists();
    // Empties both lists and drops every handler entry.
    void clear();

    struct MapEntry;

private:
    MapEntry* findEntry(const CClassInfo* info) const;
    void dropEntry(MapEntry* entry);
    void removeFrom(MapEntry* entry, const CEventHandler* handler);

    MapEntry* map_;
    mutable CCriticalSection lock_;
    CEventList lists_[2];
    CEventList* incoming_;
    CEventList* processing_;
};

}  // namespace navsys
