/*
 * Runs a finite-state machine as an event handler. States sit in a newest-first list of nodes, and
 * each node holds its outgoing transitions twice: in an unbalanced search tree keyed by event
 * class address for lookup, and in a newest-first list for walks. start asks the subclass for its
 * states through createStates when no initial state is set, and installHandlers registers the
 * machine with a queue for each event class that has a transition. handle moves the current state
 * along the transition that matches the event's exact class, calling onLeave, stateChanged and
 * onEnter, or it calls onReenter when there is no move.
 */
#include "NSFSM.h"

#include "NSEventQueue.h"
#include "NSNodePool.h"
#include "navcore_log.h"

#include <functional>

namespace navsys {

NS_IMPLEMENT_ABSTRACT_CLASS(CFSMstate, "navsys.fsmstate", CObject)
NS_IMPLEMENT_CLASS(CFSMnop, "navsys.state.nop", CFSMstate)
NS_IMPLEMENT_CLASS(CFSMfinit, "navsys.state.finit", CFSMstate)
NS_IMPLEMENT_ABSTRACT_CLASS(CFSM, "navsys.fsm", CEventHandler)

// One declared transition of a state: in its state's tree (by event class
// record address) and in its state's list (newest first) at once.
struct CFSMtransition {
    const CClassInfo* eventClass = nullptr;
    CFSMstateNode* target = nullptr;
    CFSMtransition* next = nullptr;
    CFSMtransition* prev = nullptr;
    CFSMtransition* left = nullptr;
    CFSMtransition* right = nullptr;
    CFSMtransition* poolLink = nullptr;

    void clear()
    {
        eventClass = nullptr;
        target = nullptr;
        next = prev = left = right = nullptr;
    }
};

struct CFSMstateNode {
    TObjRef<CFSMstate> state;
    CFSMtransition* tree = nullptr;
    CFSMtransition* transitions = nullptr;
    CFSMstateNode* next = nullptr;
    CFSMstateNode* poolLink = nullptr;

    void clear();
};

namespace {

TNodePool<CFSMstateNode, 20>& stateNodes() { return sharedNodePool<CFSMstateNode, 20>(); }
TNodePool<CFSMtransition, 50>& transitionEntries() { return sharedNodePool<CFSMtransition, 50>(); }

bool before(const CClassInfo* a, const CClassInfo* b)
{
    // std::less gives a total order even on addresses of unrelated objects, which the built-in
    // comparison does not guarantee.
    return std::less<const CClassInfo*>()(a, b);
}

CFSMtransition** treeLink(CFSMtransition** root, const CClassInfo* eventClass)
{
    // Returns the link that holds eventClass, or the null link where it would be inserted, so
    // lookup and insertion share one walk.
    CFSMtransition** link = root;
    while (*link && (*link)->eventClass != eventClass)
        link = before(eventClass, (*link)->eventClass) ? &(*link)->left : &(*link)->right;
    return link;
}

// Unlinks the entry at *link from the tree, keeping the search order.
void treeUnlink(CFSMtransition** link)
{
    CFSMtransition* entry = *link;
    if (!entry->left) {
        *link = entry->right;
    } else if (!entry->right) {
        *link = entry->left;
    } else {
        // With two children, the successor (the leftmost node of the right subtree) takes the
        // entry's place.
        CFSMtransition** successorLink = &entry->right;
        while ((*successorLink)->left)
            successorLink = &(*successorLink)->left;
        CFSMtransition* successor = *successorLink;
        *successorLink = successor->right;
        successor->left = entry->left;
        successor->right = entry->right;
        *link = successor;
    }
}

// Removes the entry of eventClass from the node's tree and list and returns
// it to its pool; nothing when there is none.
void removeEntry(CFSMstateNode* node, const CClassInfo* eventClass)
{
    CFSMtransition** link = treeLink(&node->tree, eventClass);
    CFSMtransition* entry = *link;
    if (!entry)
        return;
    treeUnlink(link);
    (entry->prev ? entry->prev->next : node->transitions) = entry->next;
    if (entry->next)
        entry->next->prev = entry->prev;
    transitionEntries().free(entry);
}

void log(const char* format, const CObject* event, const CObject* state = nullptr)
{
    se_log_info(format, event->getClassName(), state ? state->getClassName() : "");
}

}  // namespace

void CFSMstateNode::clear()
{
    while (transitions) {
        CFSMtransition* entry = transitions;
        transitions = entry->next;
        transitionEntries().free(entry);
    }
    // Every tree entry is also on the list, so freeing the list frees the tree and the root can
    // simply be cleared.
    tree = nullptr;
    next = nullptr;
    state.reset();
}

CFSM::CFSM() : states_(nullptr), initial_(nullptr), current_(nullptr) {}

CFSM::~CFSM()
{
    // stop runs first so the current state gets its onLeave while its node still exists.
    stop();
    while (states_) {
        CFSMstateNode* node = states_;
        states_ = node->next;
        stateNodes().free(node);
    }
}

CFSMstateNode* CFSM::findStateNode(const CFSMstate* state) const
{
    for (CFSMstateNode* node = states_; node; node = node->next)
        if (node->state.get() == state)
            return node;
    return nullptr;
}

CFSMstateNode* CFSM::addStateNode(const TObjRef<CFSMstate>& state)
{
    CFSMstateNode* node = stateNodes().allocate();
    node->state = state;
    // New states go to the front, so findStateByClass returns the most recently added match.
    node->next = states_;
    states_ = node;
    return node;
}

CFSMstateNode* CFSM::nodeFor(const TObjRef<CFSMstate>& state)
{
    CFSMstateNode* node = findStateNode(state.get());
    return node ? node : addStateNode(state);
}

bool CFSM::addTransition(const TObjRef<CFSMstate>& from, const CClassInfo* eventClass,
                         const TObjRef<CFSMstate>& to)
{
    if (!from.isValid() || !to.isValid() || !eventClass)
        return false;
    // Both states get nodes before the duplicate test, so a refused transition still registers
    // them.
    CFSMstateNode* fromNode = nodeFor(from);
    CFSMstateNode* toNode = nodeFor(to);
    CFSMtransition** link = treeLink(&fromNode->tree, eventClass);
    // Each state has at most one transition per event class; a second one is refused, not
    // replaced.
    if (*link)
        return false;
    CFSMtransition* entry = transitionEntries().allocate();
    entry->eventClass = eventClass;
    entry->target = toNode;
    *link = entry;
    entry->next = fromNode->transitions;
    if (entry->next)
        entry->next->prev = entry;
    fromNode->transitions = entry;
    return true;
}

void CFSM::removeTransition(const TObjRef<CFSMstate>& state, const CClassInfo* eventClass)
{
    CFSMstateNode* node = state.isValid() ? findStateNode(state.get()) : nullptr;
    if (node && eventClass)
        removeEntry(node, eventClass);
}

void CFSM::removeState(const TObjRef<CFSMstate>& state)
{
    if (!state.isValid())
        return;
    CFSMstateNode** link = &states_;
    while (*link && (*link)->state != state)
        link = &(*link)->next;
    CFSMstateNode* removed = *link;
    if (!removed)
        return;
    *link = removed->next;
    // Every transition into the removed state is dropped from the remaining states; the removed
    // node is already unlinked, so its own transitions are not visited here.
    for (CFSMstateNode* node = states_; node; node = node->next) {
        for (CFSMtransition* entry = node->transitions; entry;) {
            CFSMtransition* next = entry->next;
            if (entry->target == removed)
                removeEntry(node, entry->eventClass);
            entry = next;
        }
    }
    if (removed == initial_)
        initial_ = nullptr;
    // current_ is cleared before onLeave, so the callback sees a machine without a current state.
    if (removed == current_) {
        current_ = nullptr;
        se_log_info("navsys::CFSM::removeState(%s) current state left", state->getClassName());
        // The caller's reference keeps the state alive across this call even after its node is
        // freed.
        state->onLeave(TObjRef<CEvent>());
    }
    stateNodes().free(removed);
}

TObjRef<CFSMstate> CFSM::findStateByClass(const CClassInfo* info) const
{
    if (!info)
        return TObjRef<CFSMstate>();
    for (CFSMstateNode* node = states_; node; node = node->next)
        if (node->state->isA(info))
            return node->state;
    return TObjRef<CFSMstate>();
}

TObjRef<CFSMstate> CFSM::getCurrentState() const
{
    return current_ ? current_->state : TObjRef<CFSMstate>();
}

bool CFSM::start()
{
    if (!initial_) {
        const TObjRef<CFSMstate> first = createStates();
        // The returned state counts only if it has a node, that is, if it was passed to
        // addTransition.
        initial_ = first.isValid() ? findStateNode(first.get()) : nullptr;
    }
    if (!initial_)
        return false;
    current_ = initial_;
    const TObjRef<CFSMstate> state = initial_->state;
    // stateChanged runs before onEnter, in the same order as in enter.
    stateChanged(state);
    state->onEnter(TObjRef<CEvent>());
    return true;
}

void CFSM::stop()
{
    if (!current_)
        return;
    const TObjRef<CFSMstate> state = current_->state;
    state->onLeave(TObjRef<CEvent>());
    current_ = nullptr;
}

void CFSM::handle(const TObjRef<CEvent>& event)
{
    // Events without FLAG_FSM are ignored without a log line.
    if (!event.isValid() || !event->testFlags(CEvent::FLAG_FSM))
        return;
    if (!current_) {
        se_log_warn("navsys::CFSM::handle(%s) no current state, event ignored",
                    event->getClassName());
        return;
    }
    log("navsys::CFSM::handle(%s) begin", event.get());
    // Held across the callbacks, which may remove states.
    const TObjRef<CFSMstate> current = current_->state;
    // The exact class is looked up in the current state's tree; no matching transition gives an
    // empty target.
    const CFSMtransition* entry = *treeLink(&current_->tree, event->getClassInfo());
    const TObjRef<CFSMstate> target = entry ? entry->target->state : TObjRef<CFSMstate>();
    // No transition, or a transition back to the current state, re-enters the current state
    // instead of leaving it.
    if (target.isValid() && target != current) {
        log("navsys::CFSM::handle(%s) next state %s", event.get(), target.get());
        log("navsys::CFSM::handle(%s) try leave %s", event.get(), current.get());
        current->onLeave(event);
        // A finit target, or one whose class derives from it, ends the machine: its onEnter is not
        // called, and finished runs with no current state.
        if (target->isKindOf(CFSMfinit::classInfo()))
            finish(event);
        else
            enter(event, target);
    } else {
        log("navsys::CFSM::handle(%s) try reenter %s", event.get(), current.get());
        current->onReenter(event);
    }
    log("navsys::CFSM::handle(%s) end", event.get());
}

void CFSM::finish(const TObjRef<CEvent>& event)
{
    log("navsys::CFSM::handle(%s) finit-state", event.get());
    current_ = nullptr;
    finished();
}

void CFSM::enter(const TObjRef<CEvent>& event, const TObjRef<CFSMstate>& to)
{
    // The node is looked up again because onLeave may have removed the target state.
    CFSMstateNode* node = findStateNode(to.get());
    if (!node) {
        se_log_warn("navsys::CFSM::handle(%s) state %s was removed, machine stopped",
                    event->getClassName(), to->getClassName());
        // The machine is left without a current state, so later FSM events are ignored with a
        // warning.
        current_ = nullptr;
        return;
    }
    current_ = node;
    stateChanged(to);
    log("navsys::CFSM::handle(%s) try enter %s", event.get(), to.get());
    to->onEnter(event);
}

void CFSM::installHandlers(CEventQueue& queue)
{
    bool any = false;
    for (CFSMstateNode* node = states_; node && !any; node = node->next)
        any = node->transitions != nullptr;
    // A machine without transitions is not referenced at all: a temporary
    // reference to an unowned machine would destroy it.
    if (!any)
        return;
    const TObjRef<CEventHandler> self(this);
    // One install runs per transition; the handler set drops repeats, so an event class shared by
    // several states registers the machine once.
    for (CFSMstateNode* node = states_; node; node = node->next)
        for (CFSMtransition* entry = node->transitions; entry; entry = entry->next)
            queue.installHandler(self, entry->eventClass);
}

void CFSM::removeHandlers(CEventQueue& queue)
{
    queue.removeHandler(TObjRef<CEventHandler>(this));
}

TObjRef<CFSM> CFSM::createByClass(const CClassInfo* info)
{
    // Held as an object first, so an instance of the wrong class is released.
    const TObjRef<CObject> object(info ? info->create() : nullptr);
    TObjRef<CFSM> machine(object);
    // The result of start is not checked, so a machine that could not start is returned with no
    // current state.
    if (machine.isValid())
        machine->start();
    return machine;
}

}  // namespace navsys
