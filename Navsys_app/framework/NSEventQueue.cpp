/*
 * Implements the locked event FIFO, the per-class handler set and the queue that ties them
 * together. A post pushes onto the incoming list under the queue lock. Dispatch swaps the lists,
 * pops from the processing list, re-posts events whose delay has not run out and hands the rest to
 * the handler set found for the event's exact class record. Nodes for lists, sets and map entries
 * come from shared pools, and handler sets are reference-counted so that a delivery outlives the
 * removal of its own map entry.
 */
#include "NSEventQueue.h"

#include "NSNodePool.h"
#include "navcore_log.h"

namespace navsys {

struct CEventQueue::MapEntry {
    const CClassInfo* eventClass = nullptr;
    TRefPtr<CHandlerSet> handlers;
    MapEntry* next = nullptr;
    MapEntry* prev = nullptr;
    MapEntry* poolLink = nullptr;

    void clear()
    {
        eventClass = nullptr;
        if (handlers.isValid())
            handlers->clear();
        handlers.reset();
        next = prev = nullptr;
    }
};

namespace {

TNodePool<CEventList::Node, 20>& eventNodes() { return sharedNodePool<CEventList::Node, 20>(); }
TNodePool<CHandlerSet::Node, 20>& handlerNodes() { return sharedNodePool<CHandlerSet::Node, 20>(); }
TNodePool<CEventQueue::MapEntry, 20>& mapEntries() { return sharedNodePool<CEventQueue::MapEntry, 20>(); }

}  // namespace

// ---- CEventList -------------------------------------------------------------

CEventList::CEventList() : head_(nullptr), tail_(nullptr) {}

CEventList::~CEventList()
{
    clear();
}

void CEventList::push(const TObjRef<CEvent>& event)
{
    // The node is allocated and filled before the lock is taken, so the lock covers only the
    // linking.
    Node* node = eventNodes().allocate();
    node->ref = event;
    CCriticalSectionLock lock(lock_);
    if (tail_)
        tail_->next = node;
    else
        head_ = node;
    tail_ = node;
}

TObjRef<CEvent> CEventList::pop()
{
    Node* node = nullptr;
    {
        CCriticalSectionLock lock(lock_);
        node = head_;
        if (!node)
            return TObjRef<CEvent>();
        // Emptying the list also clears tail_, which keeps push's empty test on tail_ correct.
        head_ = node->next;
        if (!head_)
            tail_ = nullptr;
    }
    // The reference is moved out and the node freed after the list lock is left.
    TObjRef<CEvent> event(std::move(node->ref));
    eventNodes().free(node);
    return event;
}

void CEventList::removeKindOf(const CClassInfo* info)
{
    if (!info)
        return;
    Node* removed = nullptr;
    {
        CCriticalSectionLock lock(lock_);
        Node** link = &head_;
        // tail_ is rebuilt as the last kept node and stays null if every node goes. Example:
        // removing the A kind from A, B, A leaves head and tail both at B.
        tail_ = nullptr;
        while (Node* node = *link) {
            if (node->ref->isKindOf(info)) {
                *link = node->next;
                node->next = removed;
                removed = node;
            } else {
                tail_ = node;
                link = &node->next;
            }
        }
    }
    freeChain(removed);
}

void CEventList::clear()
{
    Node* removed = nullptr;
    {
        CCriticalSectionLock lock(lock_);
        removed = head_;
        // The whole chain is detached under the lock and freed outside it.
        head_ = tail_ = nullptr;
    }
    freeChain(removed);
}

bool CEventList::isEmpty() const
{
    CCriticalSectionLock lock(lock_);
    return head_ == nullptr;
}

void CEventList::freeChain(Node* chain)
{
    while (chain) {
        Node* next = chain->next;
        eventNodes().free(chain);
        chain = next;
    }
}

// ---- CHandlerSet ------------------------------------------------------------

CHandlerSet::CHandlerSet() : head_(nullptr), live_(0), delivering_(0) {}

CHandlerSet::~CHandlerSet()
{
    while (head_) {
        Node* node = head_;
        head_ = node->next;
        handlerNodes().free(node);
    }
}

CHandlerSet::Node* CHandlerSet::find(const CEventHandler* handler) const
{
    for (Node* node = head_; node; node = node->next)
        if (node->ref.get() == handler)
            return node;
    return nullptr;
}

bool CHandlerSet::contains(const CEventHandler* handler) const
{
    return handler && find(handler);
}

void CHandlerSet::add(const TObjRef<CEventHandler>& handler)
{
    // Duplicates are found by pointer, so adding the same handler twice keeps one node at its
    // first position.
    if (!handler.isValid() || find(handler.get()))
        return;
    Node* node = handlerNodes().allocate();
    node->ref = handler;
    Node** link = &head_;
    while (*link)
        link = &(*link)->next;
    *link = node;
    ++live_;
}

void CHandlerSet::remove(const CEventHandler* handler)
{
    Node* node = handler ? find(handler) : nullptr;
    if (node)
        drop(node);
}

void CHandlerSet::drop(Node* node)
{
    // live_ counts only non-empty nodes, so isEmpty ignores nodes that are waiting for sweep.
    --live_;
    if (delivering_ > 0) {
        // During a delivery the node stays linked so that the walk's next pointer stays valid;
        // sweep unlinks it later.
        node->ref.reset();
        return;
    }
    Node** link = &head_;
    while (*link != node)
        link = &(*link)->next;
    *link = node->next;
    handlerNodes().free(node);
}

void CHandlerSet::clear()
{
    for (Node* node = head_; node;) {
        Node* next = node->next;
        // Nodes that are already empty are skipped, so live_ is not decremented twice.
        if (node->ref.isValid())
            drop(node);
        node = next;
    }
}

void CHandlerSet::deliver(const TObjRef<CEvent>& event)
{
    if (!event.isValid())
        return;
    // Keeps this set alive and its nodes linked until the walk is over.
    TRefPtr<CHandlerSet> self(this);
    ++delivering_;
    for (Node* node = head_; node; node = node->next) {
        // Tested before each handler, so an event that arrives already handled reaches none of
        // them.
        if (event->testFlags(CEvent::FLAG_HANDLED))
            break;
        if (!node->ref.isValid())
            continue;
        // The handler may remove itself: hold it for the span of its call.
        TObjRef<CEventHandler> handler = node->ref;
        handler->handle(event);
    }
    // Only the outermost delivery sweeps; nested deliveries leave emptied nodes for it.
    if (--delivering_ == 0)
        sweep();
}

void CHandlerSet::sweep()
{
    Node** link = &head_;
    while (Node* node = *link) {
        if (node->ref.isValid()) {
            link = &node->next;
        } else {
            *link = node->next;
            handlerNodes().free(node);
        }
    }
}

// ---- CEventQueue ------------------------------------------------------------

CEventQueue::CEventQueue() : map_(nullptr), incoming_(&lists_[0]), processing_(&lists_[1]) {}

CEventQueue::~CEventQueue()
{
    clear();
}

CEventQueue::MapEntry* CEventQueue::findEntry(const CClassInfo* info) const
{
    for (MapEntry* entry = map_; entry; entry = entry->next) {
        if (entry->eventClass == info)
            return entry;
        // The map is ascending by address, so the search stops at the first larger key.
        if (entry->eventClass > info)
            break;
    }
    return nullptr;
}

void CEventQueue::installHandler(const TObjRef<CEventHandler>& handler, int count,
                                 const CClassInfo* const* classes)
{
    if (!handler.isValid() || !classes)
        return;
    for (int i = 0; i < count; ++i) {
        const CClassInfo* info = classes[i];
        if (!info)
            continue;
        MapEntry* entry = findEntry(info);
        if (!entry) {
            entry = mapEntries().allocate();
            entry->eventClass = info;
            entry->handlers.assign(new CHandlerSet);
            MapEntry* before = nullptr;
            MapEntry* after = map_;
            // Finds the first entry with a larger address and inserts before it, keeping the map
            // ordered.
            while (after && after->eventClass < info) {
                before = after;
                after = after->next;
            }
            entry->prev = before;
            entry->next = after;
            (before ? before->next : map_) = entry;
            if (after)
                after->prev = entry;
        }
        entry->handlers->add(handler);
    }
}

void CEventQueue::dropEntry(MapEntry* entry)
{
    (entry->prev ? entry->prev->next : map_) = entry->next;
    if (entry->next)
        entry->next->prev = entry->prev;
    mapEntries().free(entry);
}

void CEventQueue::removeFrom(MapEntry* entry, const CEventHandler* handler)
{
    entry->handlers->remove(handler);
    if (entry->handlers->isEmpty())
        dropEntry(entry);
}

void CEventQueue::removeHandler(const TObjRef<CEventHandler>& handler, int count,
                                const CClassInfo* const* classes)
{
    if (!handler.isValid())
        return;
    if (count == 0) {
        // next is read first because removeFrom may free the entry.
        for (MapEntry* entry = map_; entry;) {
            MapEntry* next = entry->next;
            removeFrom(entry, handler.get());
            entry = next;
        }
        return;
    }
    // When count is above 0 but there is no classes array, nothing is removed.
    for (int i = 0; classes && i < count; ++i)
        if (MapEntry* entry = classes[i] ? findEntry(classes[i]) : nullptr)
            removeFrom(entry, handler.get());
}

bool CEventQueue::hasHandler(const CEventHandler* handler, const CClassInfo* info) const
{
    const MapEntry* entry = info ? findEntry(info) : nullptr;
    // contains returns false for a null handler.
    return entry && entry->handlers->contains(handler);
}

void CEventQueue::post(const TObjRef<CEvent>& event)
{
    if (!event.isValid()) {
        se_log_warn("navsys::CEventQueue::post(): empty event refused");
        return;
    }
    // Queue lock first, then the list lock inside push, as the documented order requires.
    CCriticalSectionLock lock(lock_);
    incoming_->push(event);
}

void CEventQueue::cancel(const CClassInfo* info)
{
    if (!info)
        return;
    CCriticalSectionLock lock(lock_);
    // Both lists are purged because either may hold queued events of the class.
    processing_->removeKindOf(info);
    incoming_->removeKindOf(info);
}

void CEventQueue::swapLists()
{
    CCriticalSectionLock lock(lock_);
    CEventList* list = incoming_;
    incoming_ = processing_;
    processing_ = list;
}

void CEventQueue::dispatch()
{
    swapLists();
    // processing_ is re-read for every pop: a nested pass swaps the lists.
    while (true) {
        TObjRef<CEvent> event = processing_->pop();
        if (!event.isValid())
            break;
        // A pending event goes back to incoming_, so it is looked at again only on a later pass
        // and is not spun on in this one.
        if (event->isDelayed() && event->isPending()) {
            post(event);
            continue;
        }
        // Lookup is by exact class, so a derived event does not reach handlers registered for its
        // base class.
        const MapEntry* entry = findEntry(event->getClassInfo());
        if (entry && !entry->handlers->isEmpty()) {
            // This local reference keeps the set alive if a handler's removal drops the entry
            // during the delivery.
            TRefPtr<CHandlerSet> handlers = entry->handlers;
            handlers->deliver(event);
        }
    }
}

void CEventQueue::clear()
{
    {
        CCriticalSectionLock lock(lock_);
        lists_[0].clear();
        lists_[1].clear();
    }
    while (map_)
        dropEntry(map_);
}

}  // namespace navsys
