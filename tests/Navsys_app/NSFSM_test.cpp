/*
 * Drives CFSM through a small test machine and checks, in order, the state callbacks it makes and
 * the log lines it writes. CTestMachine builds two journal states and a final state in
 * createStates. Every state and machine callback appends to g_journal, and CFsmLogSink collects
 * the log lines that name navsys::CFSM. The StateMachine fixture drains both before each test, so
 * each expectation sees only what the code under test produced. The cases cover start and stop,
 * transitions, re-entry, the final state, edits to states and transitions, dispatch through a
 * queue, and creation by class.
 */
#include "NSFSM.h"

#include "NSEventQueue.h"
#include "navcore_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace navsys_test {

using navsys::CEvent;
using navsys::CFSM;
using navsys::CFSMfinit;
using navsys::CFSMstate;
using navsys::TObjRef;

using Lines = std::vector<std::string>;

// Keeps the machine lines of the log (the message after the line prefix).
class CFsmLogSink : public navcore::Se_log_sink {
public:
    void write(int, const char* line) override
    {
        // Only lines naming the machine are kept, and each is stored from that name onward, so the
        // prefix before it never enters a comparison.
        const char* message = std::strstr(line, "navsys::CFSM");
        if (!message)
            return;
        // The lock keeps write and take from racing on lines_.
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.emplace_back(message);
    }
    void flush() override {}

    Lines take()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Lines out;
        // Swapping empties the buffer, so each take returns only the lines written since the
        // previous take.
        out.swap(lines_);
        return out;
    }

    static CFsmLogSink& instance()
    {
        // On the first call the sink is made, registered and logging is turned on; the fixture's
        // first take is what triggers this.
        static CFsmLogSink* sink = [] {
            auto* s = new CFsmLogSink;
            se_log_add_sink(s);
            se_log_enable(true);
            return s;
        }();
        return *sink;
    }

private:
    std::mutex mutex_;
    Lines lines_;
};

// Holds the callbacks of the states and the machine in call order; the fixture clears it, and
// journal() drains it.
Lines g_journal;

class CGo : public CEvent {
    NS_DECLARE_CLASS(CGo)
    CGo() { setFlags(FLAG_FSM); }
};
// Gets FLAG_FSM through CGo's constructor but has its own class, so transitions can tell it apart
// from CGo.
class CGoFurther : public CGo {
    NS_DECLARE_CLASS(CGoFurther)
};
class CFinish : public CEvent {
    NS_DECLARE_CLASS(CFinish)
    CFinish() { setFlags(FLAG_FSM); }
};
// Has no FLAG_FSM, so the machine ignores it without calling any state or writing a log line.
class CUnflagged : public CEvent {
    NS_DECLARE_CLASS(CUnflagged)
};

// Writes "<name>.<call>" for each callback; an optional hook runs in onLeave.
class CJournalState : public CFSMstate {
    NS_DECLARE_CLASS(CJournalState)
    std::string name;
    std::function<void()> onLeaveHook;

    void onEnter(const TObjRef<CEvent>& e) override { note("enter", e); }
    void onLeave(const TObjRef<CEvent>& e) override
    {
        note("leave", e);
        if (onLeaveHook)
            onLeaveHook();
    }
    void onReenter(const TObjRef<CEvent>& e) override { note("reenter", e); }

private:
    void note(const char* call, const TObjRef<CEvent>& e)
    {
        // Calls made without an event, as start and stop make them, get "()" appended, for example
        // "A.enter()".
        g_journal.push_back(name + "." + call + (e.isValid() ? "" : "()"));
    }
};

// A class of its own for B, so findStateByClass can tell B apart from A.
class CStateB : public CJournalState {
    NS_DECLARE_CLASS(CStateB)
};

// A: Go -> B, Finish -> final; B: Go -> A, GoFurther -> B (itself).
class CTestMachine : public CFSM {
    NS_DECLARE_CLASS(CTestMachine)
    TObjRef<CJournalState> a;
    TObjRef<CJournalState> b;
    TObjRef<CFSMstate> finit;
    int createCalls = 0;
    bool declareInitial = true;

    // The returned state is the initial one. The start tests count these calls to see when start
    // runs createStates again.
    TObjRef<CFSMstate> createStates() override
    {
        ++createCalls;
        a.assign(new CJournalState);
        a->name = "A";
        b.assign(new CStateB);
        b->name = "B";
        finit.assign(new CFSMfinit);
        addTransition(state(a), CGo::classInfo(), state(b));
        addTransition(state(a), CFinish::classInfo(), finit);
        addTransition(state(b), CGo::classInfo(), state(a));
        addTransition(state(b), CGoFurther::classInfo(), state(b));
        // A fresh state that no transition added, so start refuses it as the initial state.
        if (!declareInitial)
            return TObjRef<CFSMstate>(new CJournalState);
        return state(a);
    }
    // Treats every state reported here as a journal state; the final-state case shows the final
    // state never reaches this callback.
    void stateChanged(const TObjRef<CFSMstate>& s) override
    {
        g_journal.push_back("changed " + TObjRef<CJournalState>(s)->name);
    }
    void finished() override { g_journal.push_back("finished"); }

    // Upcasts to the base reference type, so a state compares equal to what getCurrentState and
    // findStateByClass return.
    static TObjRef<CFSMstate> state(const TObjRef<CJournalState>& s) { return TObjRef<CFSMstate>(s); }
};

NS_IMPLEMENT_CLASS(CGo, "navsys.test.fsm.go", CEvent)
NS_IMPLEMENT_CLASS(CGoFurther, "navsys.test.fsm.go.further", CGo)
NS_IMPLEMENT_CLASS(CFinish, "navsys.test.fsm.finish", CEvent)
NS_IMPLEMENT_CLASS(CUnflagged, "navsys.test.fsm.unflagged", CEvent)
NS_IMPLEMENT_CLASS(CJournalState, "navsys.test.fsm.state.a", CFSMstate)
NS_IMPLEMENT_CLASS(CStateB, "navsys.test.fsm.state.b", CJournalState)
NS_IMPLEMENT_CLASS(CTestMachine, "navsys.test.fsm.machine", CFSM)

template <class E>
TObjRef<CEvent> ev()
{
    return TObjRef<CEvent>(new E);
}

class StateMachine : public ::testing::Test {
protected:
    // Draining the sink also creates it on first use; clearing both stores keeps earlier tests'
    // output out of the expectations.
    StateMachine() : machine_(new CTestMachine)
    {
        CFsmLogSink::instance().take();
        g_journal.clear();
    }

    // Starts the machine and forgets what the start wrote.
    void started()
    {
        // A failing ASSERT ends only this helper; the calling test body keeps running after a
        // failed start.
        ASSERT_TRUE(machine_->start());
        g_journal.clear();
        CFsmLogSink::instance().take();
    }

    Lines log() { return CFsmLogSink::instance().take(); }
    Lines journal()
    {
        Lines out;
        out.swap(g_journal);
        return out;
    }

    TObjRef<CTestMachine> machine_;
};

TEST_F(StateMachine, StartDeclaresOnceAndEntersTheInitialState)
{
    EXPECT_TRUE(machine_->start());
    // A second start on a running machine enters the initial state again, which is why the pair
    // appears twice in the journal.
    EXPECT_TRUE(machine_->start());
    EXPECT_EQ(journal(), (Lines{"changed A", "A.enter()", "changed A", "A.enter()"}));
    machine_->stop();
    EXPECT_EQ(journal(), (Lines{"A.leave()"}));
    EXPECT_FALSE(machine_->isRunning());
    // Stopping a machine that is already stopped writes nothing. The next start reuses the
    // existing states, so createStates has still run only once.
    machine_->stop();
    EXPECT_TRUE(machine_->start());
    EXPECT_EQ(machine_->createCalls, 1);
    EXPECT_EQ(journal(), (Lines{"changed A", "A.enter()"}));
    EXPECT_TRUE(log().empty());
}

TEST_F(StateMachine, UndeclaredInitialStateFailsTheStartUntilDeclared)
{
    machine_->declareInitial = false;
    // The failed start leaves the states undeclared, so the next start calls createStates a second
    // time.
    EXPECT_FALSE(machine_->start());
    EXPECT_FALSE(machine_->isRunning());
    machine_->declareInitial = true;
    EXPECT_TRUE(machine_->start());
    EXPECT_EQ(machine_->createCalls, 2);
}

TEST_F(StateMachine, EventsMoveReenterOrFinishWithTheirLogLines)
{
    struct Case {
        const char* what;
        std::function<TObjRef<CEvent>()> event;
        Lines calls;
        Lines lines;
        bool runningAfter;
    };
    // Transitions match by exact class: CGoFurther taken from A does not follow the CGo
    // transition, and instead re-enters A. Reaching the final state leaves A, calls finished
    // rather than stateChanged, and stops the machine.
    const Case cases[] = {
        {"transition", ev<CGo>,
         {"A.leave", "changed B", "B.enter"},
         {"navsys::CFSM::handle(navsys.test.fsm.go) begin",
          "navsys::CFSM::handle(navsys.test.fsm.go) next state navsys.test.fsm.state.b",
          "navsys::CFSM::handle(navsys.test.fsm.go) try leave navsys.test.fsm.state.a",
          "navsys::CFSM::handle(navsys.test.fsm.go) try enter navsys.test.fsm.state.b",
          "navsys::CFSM::handle(navsys.test.fsm.go) end"},
         true},
        {"subclass of a transition's class re-enters", ev<CGoFurther>,
         {"A.reenter"},
         {"navsys::CFSM::handle(navsys.test.fsm.go.further) begin",
          "navsys::CFSM::handle(navsys.test.fsm.go.further) try reenter navsys.test.fsm.state.a",
          "navsys::CFSM::handle(navsys.test.fsm.go.further) end"},
         true},
        {"final state", ev<CFinish>,
         {"A.leave", "finished"},
         {"navsys::CFSM::handle(navsys.test.fsm.finish) begin",
          "navsys::CFSM::handle(navsys.test.fsm.finish) next state navsys.state.finit",
          "navsys::CFSM::handle(navsys.test.fsm.finish) try leave navsys.test.fsm.state.a",
          "navsys::CFSM::handle(navsys.test.fsm.finish) finit-state",
          "navsys::CFSM::handle(navsys.test.fsm.finish) end"},
         false},
        {"event without the machine flag", ev<CUnflagged>, {}, {}, true},
        {"empty event", [] { return TObjRef<CEvent>(); }, {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh machine, because the final-state case stops its machine and the
        // other cases move theirs.
        machine_.assign(new CTestMachine);
        started();
        machine_->handle(c.event());
        EXPECT_EQ(journal(), c.calls);
        EXPECT_EQ(log(), c.lines);
        EXPECT_EQ(machine_->isRunning(), c.runningAfter);
    }
}

TEST_F(StateMachine, TransitionToItselfReenters)
{
    started();
    machine_->handle(ev<CGo>());
    journal();
    log();
    // B's transition to itself re-enters B rather than leaving it and entering again.
    machine_->handle(ev<CGoFurther>());
    EXPECT_EQ(journal(), (Lines{"B.reenter"}));
    EXPECT_EQ(log(), (Lines{"navsys::CFSM::handle(navsys.test.fsm.go.further) begin",
                            "navsys::CFSM::handle(navsys.test.fsm.go.further) try reenter "
                            "navsys.test.fsm.state.b",
                            "navsys::CFSM::handle(navsys.test.fsm.go.further) end"}));
    EXPECT_EQ(machine_->getCurrentState(), CTestMachine::state(machine_->b));
}

TEST_F(StateMachine, DuplicateTransitionKeepsTheFirstTarget)
{
    started();
    TObjRef<CFSMstate> a = CTestMachine::state(machine_->a);
    // Both an existing (state, class) pair and a null class are refused, so the CGo transition
    // from A still targets B.
    EXPECT_FALSE(machine_->addTransition(a, CGo::classInfo(), a));
    EXPECT_FALSE(machine_->addTransition(a, nullptr, a));
    machine_->handle(ev<CGo>());
    EXPECT_EQ(machine_->getCurrentState(), CTestMachine::state(machine_->b));
}

TEST_F(StateMachine, RemovedTransitionsAndStatesNoLongerApply)
{
    started();
    TObjRef<CFSMstate> a = CTestMachine::state(machine_->a);
    TObjRef<CFSMstate> b = CTestMachine::state(machine_->b);
    machine_->removeTransition(a, CGo::classInfo());
    // The second removal finds nothing and changes nothing.
    machine_->removeTransition(a, CGo::classInfo());
    machine_->handle(ev<CGo>());
    // A flagged event with no transition from the current state re-enters that state.
    EXPECT_EQ(journal(), (Lines{"A.reenter"}));
    EXPECT_TRUE(machine_->addTransition(a, CGo::classInfo(), b));

    const int bRefs = b->refCount();
    machine_->removeState(b);
    // The machine drops exactly one reference to B, and the transition into B goes with it, so CGo
    // re-enters A again.
    EXPECT_EQ(b->refCount(), bRefs - 1);
    EXPECT_FALSE(machine_->findStateByClass(navsys_test::CStateB::classInfo()).isValid());
    machine_->handle(ev<CGo>());
    EXPECT_EQ(journal(), (Lines{"A.reenter"}));
    EXPECT_EQ(machine_->findStateByClass(CJournalState::classInfo()), a);
    EXPECT_FALSE(machine_->findStateByClass(nullptr).isValid());
}

TEST_F(StateMachine, MissingOrRemovedCurrentStateIsGuarded)
{
    // Never started.
    machine_->handle(ev<CGo>());
    EXPECT_TRUE(journal().empty());
    // Before any start, the event is logged as ignored and no state is called.
    EXPECT_EQ(log(), (Lines{"navsys::CFSM::handle(navsys.test.fsm.go) no current state, event ignored"}));

    // The current state removed.
    started();
    // Removing the current state leaves it with no event and stops the machine.
    machine_->removeState(CTestMachine::state(machine_->a));
    EXPECT_FALSE(machine_->isRunning());
    EXPECT_EQ(journal(), (Lines{"A.leave()"}));
    machine_->handle(ev<CGo>());
    EXPECT_TRUE(journal().empty());

    // A removed initial state is declared again by the next start.
    EXPECT_TRUE(machine_->start());
    EXPECT_EQ(machine_->createCalls, 2);
}

TEST_F(StateMachine, TargetRemovedWhileLeavingStopsTheMachine)
{
    started();
    // The hook removes the transition's target while A is being left.
    machine_->a->onLeaveHook = [this] { machine_->removeState(CTestMachine::state(machine_->b)); };
    machine_->handle(ev<CGo>());
    EXPECT_FALSE(machine_->isRunning());
    EXPECT_EQ(journal(), (Lines{"A.leave"}));
    const Lines lines = log();
    ASSERT_EQ(lines.size(), 5u);
    // B is never entered: the machine stops, and the fourth of the five log lines reports why.
    EXPECT_EQ(lines[3], "navsys::CFSM::handle(navsys.test.fsm.go) state navsys.test.fsm.state.b "
                        "was removed, machine stopped");
}

TEST_F(StateMachine, InstalledMachineReceivesItsTransitionClassesFromAQueue)
{
    started();
    navsys::CEventQueue queue;
    // Registers the machine for each event class used by its transitions, including CGoFurther and
    // CFinish.
    machine_->installHandlers(queue);
    const TObjRef<navsys::CEventHandler> asHandler(machine_);
    EXPECT_TRUE(queue.hasHandler(asHandler.get(), CGo::classInfo()));
    EXPECT_TRUE(queue.hasHandler(asHandler.get(), CGoFurther::classInfo()));
    EXPECT_TRUE(queue.hasHandler(asHandler.get(), CFinish::classInfo()));
    queue.post(ev<CGo>());
    queue.post(ev<CGo>());
    // Both posted events are handled in post order: first A to B, then B back to A.
    queue.dispatch();
    EXPECT_EQ(journal(), (Lines{"A.leave", "changed B", "B.enter", "B.leave", "changed A", "A.enter"}));
    machine_->removeHandlers(queue);
    EXPECT_FALSE(queue.hasHandler(asHandler.get(), CGo::classInfo()));
    // After removeHandlers the posted CGo reaches no handler, so the journal stays empty.
    queue.post(ev<CGo>());
    queue.dispatch();
    EXPECT_TRUE(journal().empty());
}

TEST_F(StateMachine, CreateByClassStartsOnlyMachines)
{
    // createByClass makes the machine and starts it; the plain CFSM class, a null class and a
    // class that is not a machine all give an empty reference.
    TObjRef<CFSM> made = CFSM::createByClass(CTestMachine::classInfo());
    ASSERT_TRUE(made.isValid());
    EXPECT_TRUE(made->isRunning());
    EXPECT_FALSE(CFSM::createByClass(CFSM::classInfo()).isValid());
    EXPECT_FALSE(CFSM::createByClass(nullptr).isValid());
    // A state is created, refused as a machine and released again.
    EXPECT_FALSE(CFSM::createByClass(CJournalState::classInfo()).isValid());
    // Dropping the last reference leaves A with no event, and that is the last journal entry.
    made.reset();
    EXPECT_EQ(journal(), (Lines{"changed A", "A.enter()", "A.leave()"}));
}

}  // namespace navsys_test
