#pragma once
// Event-driven state machines.
//
// States of a machine: created (no state nodes), running (current_ set),
// stopped or finished (current_ null; initial_ and the transitions stay).
// start() enters initial_ (declaring the states through createStates() the
// first time it succeeds); handle() moves along the transition declared for
// the event's exact class, re-enters the current state when there is none,
// and finishes on a transition into a CFSMfinit; stop() leaves the current
// state.
// Invariants: current_ and initial_ are null or nodes of states_; each state
// node's transition tree and transition list hold the same entries, at most
// one per event class; a transition's target is a node of states_.
// A machine is not locked: start, stop, handle and the declarations of one
// machine run on one thread at a time. Node pools lock themselves.

#include "NSEvent.h"

namespace navsys {

class CEventQueue;
struct CFSMstateNode;

class CFSMstate : public virtual CObject {
    NS_DECLARE_CLASS(CFSMstate)

    // The event is empty when the machine starts or stops.
    virtual void onEnter(const TObjRef<CEvent>& event) = 0;
    virtual void onLeave(const TObjRef<CEvent>& event) = 0;
    virtual void onReenter(const TObjRef<CEvent>& event) = 0;
};

// Placeholder state that does nothing.
class CFSMnop : public CFSMstate {
    NS_DECLARE_CLASS(CFSMnop)

    void onEnter(const TObjRef<CEvent>&) override {}
    void onLeave(const TObjRef<CEvent>&) override {}
    void onReenter(const TObjRef<CEvent>&) override {}
};

// Final state: a transition into it (or into a class derived from it) ends
// the machine instead of entering it.
class CFSMfinit : public CFSMstate {
    NS_DECLARE_CLASS(CFSMfinit)

    void onEnter(const TObjRef<CEvent>&) override {}
    void onLeave(const TObjRef<CEvent>&) override {}
    void onReenter(const TObjRef<CEvent>&) override {}
};

class CFSM : public CEventHandler {
    NS_DECLARE_CLASS(CFSM)

    CFSM();
    // Stops the machine and releases its states.
    ~CFSM() override;
    CFSM(const CFSM&) = delete;
    CFSM& operator=(const CFSM&) = delete;
    CFSM(CFSM&&) = delete;
    CFSM& operator=(CFSM&&) = delete;

    // Creates the states, declares every transition with addTransition and
    // returns the initial state.
    virtual TObjRef<CFSMstate> createStates() = 0;
    // The new current state, before it is entered.
    virtual void stateChanged(const TObjRef<CFSMstate>& state) = 0;
    // A transition reached a final state.
    virtual void finished() = 0;

    // True when the machine has an initial state and entered it.
    bool start();
    // Leaves the current state, if any.
    void stop();
    // Events without CEvent::FLAG_FSM are ignored.
    void handle(const TObjRef<CEvent>& event) override;

    // False when from already has a transition for eventClass (the first one
    // stays) or an argument is missing.
    bool addTransition(const TObjRef<CFSMstate>& from, const CClassInfo* eventClass,
                       const TObjRef<CFSMstate>& to);
    void removeTransition(const TObjRef<CFSMstate>& state, const CClassInfo* eventClass);
    // Removes the state, its transitions and every transition into it. A
    // removed current state is left first (the machine then has no current
    // state); a removed initial state is declared afresh by the next start.
    void removeState(const TObjRef<CFSMstate>& state);
    // The first state whose class is exactly info; empty for none or null.
    TObjRef<CFSMstate> findStateByClass(const CClassInfo* info) const;

    TObjRef<CFSMstate> getCurrentState() const;
    bool isRunning() const { return current_ != nullptr; }

    // Installs the machine in queue for every event class of its transitions.
    void installHandlers(CEventQueue& queue);
    void removeHandlers(CEventQueue& queue);

    // A started machine of the class, or empty when info is null, abstract or
    // not a state machine.
    static TObjRef<CFSM> createByClass(const CClassInfo* info);

protected:
    CFSMstateNode* findStateNode(const CFSMstate* state) const;
    CFSMstateNode* addStateNode(const TObjRef<CFSMstate>& state);

private:
    CFSMstateNode* nodeFor(const TObjRef<CFSMstate>& state);
    // The rest of a transition after the old state was left. A target that
    // the callbacks removed leaves the machine without a current state.
    void finish(const TObjRef<CEvent>& event);
    void enter(const TObjRef<CEvent>& event, const TObjRef<CFSMstate>& to);

    CFSMstateNode* states_;
    CFSMstateNode* initial_;
    CFSMstateNode* current_;
};

}  // namespace navsys
