#include "NSFrame.h"

#include "NSAppEvents.h"
#include "NSFrameFSM.h"
#include "NSInputEvents.h"
#include "NSRootActivity.h"
#include "NSRootFrame.h"
#include "frame_probes.h"
#include "recording_graph_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace navsys_test {

using navsys::CFrame;
using navsys::CFrameFSM;
using navsys::CKbdEvent;
using navsys::CRootFrame;
using navsys::CShowFrame;
using navsys::TObjRef;
using navsys::TRect;
using Point = navsys::TPoint<float>;
using Lines = std::vector<std::string>;

TObjRef<CProbeFSM> machineOf(const TObjRef<CFrame>& frame)
{
    return TObjRef<CProbeFSM>(frame->getFSM());
}

// root R (0,0)-(100,100)
//   A (0,0)-(50,50)          with child A1 at (60,60)-(70,70), outside A
//   B (50,0)-(100,50)
//   C (0,50)-(100,100), hidden, with child C1 over all of it
class FrameTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = TObjRef<CRootFrame>(new CRootFrame);
        root->setRect(TRect(0, 0, 100, 100));
        root->setFSM(probeMachine("R"));
        a = probeFrame("A", TRect(0, 0, 50, 50));
        a1 = probeFrame("A1", TRect(60, 60, 70, 70));
        b = probeFrame("B", TRect(50, 0, 100, 50));
        c = probeFrame("C", TRect(0, 50, 100, 100));
        c1 = probeFrame("C1", TRect(0, 50, 100, 100));
        root->addChild(a);
        a->addChild(a1);
        root->addChild(b);
        root->addChild(c);
        c->addChild(c1);
        c->setVisible(false, false);
        probes.window.rects.clear();
        journal().clear();
    }

    Lines tap(int kind, float x, float y)
    {
        journal().clear();
        root->dispatchMouse(kind, Point(x, y));
        Lines out = journal();
        journal().clear();
        return out;
    }

    CProbeScope probes;
    TObjRef<CRootFrame> root;
    TObjRef<CFrame> a, a1, b, c, c1;
};

TEST_F(FrameTree, TapsReachChildrenBeforeParentsAndOnlyVisibleFrames)
{
    struct Case {
        Point at;
        Lines offered;
    };
    const Case cases[] = {
        // A1 lies outside A, yet the first child's children see every tap.
        {Point(65, 65), {"tap A1 1"}},
        {Point(25, 25), {"tap A 1"}},
        {Point(75, 25), {"tap B 1"}},
        // C is hidden: its subtree sees nothing, the root's machine takes it.
        {Point(25, 75), {"tap R 1"}},
        // The left and top edges belong to a rectangle, the right and
        // bottom edges do not; the very top edge belongs to no frame.
        {Point(50, 25), {"tap B 1"}},
        {Point(25, 50), {"tap R 1"}},
        {Point(25, 0), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.at.x) + "," + std::to_string(c.at.y));
        EXPECT_EQ(tap(1, c.at.x, c.at.y), c.offered);
    }

    // A state that does not consume lets the tap go on to the next sibling
    // that contains the point, and at last to the parent.
    machineOf(a)->state->consumeTaps = false;
    machineOf(b)->state->consumeTaps = false;
    EXPECT_EQ(tap(1, 25, 25), (Lines{"tap A 1", "tap R 1"}));
    EXPECT_EQ(tap(1, 75, 25), (Lines{"tap B 1", "tap R 1"}));
}

TEST_F(FrameTree, CaptureTakenOnDownRoutesEveryTapToItsFrameUntilUp)
{
    machineOf(b)->state->captureOnDown = true;
    // Taken during the delivery, it applies when the delivery ends.
    EXPECT_EQ(tap(1, 75, 25), (Lines{"tap B 1", "capture B later"}));
    EXPECT_TRUE(b->hasCapture());
    EXPECT_EQ(root->getCaptureFrame(), b.get());

    // Far outside B and over A: B still gets it, nobody else does.
    EXPECT_EQ(tap(3, 10, 10), (Lines{"tap B 3"}));
    EXPECT_EQ(tap(2, 10, 90), (Lines{"tap B 2"}));
    EXPECT_FALSE(b->hasCapture());
    EXPECT_EQ(root->getCaptureFrame(), nullptr);
    EXPECT_EQ(tap(1, 10, 10), (Lines{"tap A 1"}));
}

TEST_F(FrameTree, CaptureOnAHiddenFrameStillReachesItAndItsChildren)
{
    c->setCapture();
    EXPECT_TRUE(c->hasCapture());
    EXPECT_EQ(tap(1, 30, 75), (Lines{"tap C1 1"}));
    machineOf(c1)->state->consumeTaps = false;
    EXPECT_EQ(tap(1, 30, 75), (Lines{"tap C1 1", "tap C 1"}));
    // Outside its rectangle (and its child's) the captured frame's machine
    // still gets it.
    EXPECT_EQ(tap(1, 30, 20), (Lines{"tap C 1"}));

    // Moving the capture leaves one holder.
    a->setCapture();
    EXPECT_FALSE(c->hasCapture());
    EXPECT_TRUE(a->hasCapture());
    a->releaseCapture();
    EXPECT_FALSE(a->hasCapture());
    EXPECT_EQ(tap(1, 30, 75), (Lines{"tap R 1"}));
}

TEST_F(FrameTree, RemovingTheCaptureHolderOrItsParentClearsTheCapture)
{
    a1->setCapture();
    root->removeChild(a, false);
    EXPECT_EQ(root->getCaptureFrame(), nullptr);
    EXPECT_FALSE(a1->hasCapture());
    EXPECT_EQ(tap(1, 65, 65), (Lines{"tap R 1"}));

    // A frame that left the root during the delivery in which it asked for
    // the capture is not given it afterwards.
    machineOf(b)->state->captureOnDown = true;
    machineOf(b)->state->action = [this](int) { root->removeChild(b, false); };
    EXPECT_EQ(tap(1, 75, 25), (Lines{"tap B 1", "capture B later"}));
    EXPECT_EQ(root->getCaptureFrame(), nullptr);
    EXPECT_FALSE(b->hasCapture());
    EXPECT_EQ(tap(1, 75, 25), (Lines{"tap R 1"}));
}

TEST_F(FrameTree, DrawingPaintsDrawersParentFirstAndSkipsHiddenSubtrees)
{
    root->setDrawer(TObjRef<navsys::CFrameDrawer>(new CProbeDrawer(1)));
    a->setDrawer(TObjRef<navsys::CFrameDrawer>(new CProbeDrawer(2)));
    a1->setDrawer(TObjRef<navsys::CFrameDrawer>(new CProbeDrawer(3)));
    b->setDrawer(TObjRef<navsys::CFrameDrawer>(new CProbeDrawer(4)));
    c->setDrawer(TObjRef<navsys::CFrameDrawer>(new CProbeDrawer(5)));
    c1->setDrawer(TObjRef<navsys::CFrameDrawer>(new CProbeDrawer(6)));
    // The current state's drawer paints over its frame's own.
    machineOf(b)->state->setDrawer(TObjRef<navsys::CFrameDrawer>(new CProbeDrawer(7)));
    machineOf(b)->stop();
    machineOf(b)->start();

    CRecordingGraphContext context;
    root->draw(&context);
    std::vector<float> order;
    for (const auto& fill : context.fills)
        order.push_back(fill.first);
    EXPECT_EQ(order, (std::vector<float>{1, 2, 3, 4, 7}));
    EXPECT_EQ(context.fills[2].second, a1->getRect());
    EXPECT_EQ(context.fills[4].second, b->getRect());

    // A state may swap the frame's drawer just before it draws.
    machineOf(a)->state->replacement = TObjRef<navsys::CFrameDrawer>(new CProbeDrawer(8));
    c->setVisible(true, false);
    context.fills.clear();
    root->draw(&context);
    order.clear();
    for (const auto& fill : context.fills)
        order.push_back(fill.first);
    EXPECT_EQ(order, (std::vector<float>{1, 8, 3, 4, 7, 5, 6}));
    EXPECT_EQ(TObjRef<CProbeDrawer>(a->getDrawer())->tag, 8.0f);
}

TEST_F(FrameTree, DrawersHearOfAContextWithAnotherIdentityOnce)
{
    root->setDrawer(TObjRef<navsys::CFrameDrawer>(new CProbeDrawer(1)));
    b->setDrawer(TObjRef<navsys::CFrameDrawer>(new CProbeDrawer(4)));
    CRecordingGraphContext context;
    root->draw(&context);
    EXPECT_TRUE(journal().empty());
    context.setUserOrientation(3);
    root->draw(&context);
    root->draw(&context);
    EXPECT_EQ(journal(), (Lines{"context 1 0->3", "context 4 0->3"}));
}

TEST_F(FrameTree, ShowFrameActsOnFramesOfExactlyTheTargetMachineClass)
{
    TObjRef<CFrame> derived = probeFrame("", TRect(0, 0, 10, 10));
    derived->setFSM(TObjRef<navsys::CFrameFSM>(new CProbeFSMDerived));
    root->addChild(derived);
    c->setVisible(true, false);
    for (bool redraw : {false, true}) {
        probes.window.rects.clear();
        root->postEvent(TObjRef<navsys::CEvent>(new CShowFrame(CProbeFSM::classInfo(), false, redraw)));
        root->dispatch();
        for (const TObjRef<CFrame>& frame : {TObjRef<CFrame>(root), a, a1, b, c, c1})
            EXPECT_FALSE(frame->isVisible());
        EXPECT_TRUE(derived->isVisible());
        EXPECT_EQ(probes.window.rects.size(), redraw ? 6u : 0u);
        root->postEvent(TObjRef<navsys::CEvent>(new CShowFrame(CProbeFSM::classInfo(), true, false)));
        root->dispatch();
        EXPECT_TRUE(a->isVisible());
    }
    // No target class matches no machine.
    root->postEvent(TObjRef<navsys::CEvent>(new CShowFrame));
    root->dispatch();
    EXPECT_TRUE(a->isVisible());

    // A frame that shows already asks for no redraw.
    probes.window.rects.clear();
    root->postEvent(TObjRef<navsys::CEvent>(new CShowFrame(CProbeFSM::classInfo(), true, true)));
    root->dispatch();
    EXPECT_TRUE(probes.window.rects.empty());
}

TEST_F(FrameTree, AKeyConsumedByOneMachineReachesNoLaterOne)
{
    machineOf(b)->state->consumeKey = 8;
    TObjRef<CKbdEvent> key(new CKbdEvent);
    key->set(CKbdEvent::kindKeyCode, 1, 8);
    root->postEvent(TObjRef<navsys::CEvent>(key));
    root->dispatch();
    // Attachment order: the root's machine, then the children as added.
    EXPECT_EQ(journal(), (Lines{"key R 8", "key A 8", "key A1 8", "key B 8"}));
    EXPECT_TRUE(key->testFlags(navsys::CEvent::FLAG_HANDLED));

    journal().clear();
    TObjRef<CKbdEvent> released(new CKbdEvent);
    released->set(CKbdEvent::kindKeyCode, 0, 8);
    root->postEvent(TObjRef<navsys::CEvent>(released));
    root->dispatch();
    EXPECT_EQ(journal().size(), 6u);
    EXPECT_FALSE(released->testFlags(navsys::CEvent::FLAG_HANDLED));
}

TEST_F(FrameTree, MachinesAttachWhenTheirFramesJoinTheRootAndDetachWhenTheyLeave)
{
    navsys::CEventQueue& queue = root->getQueue();
    const navsys::CClassInfo* keys = CKbdEvent::classInfo();
    const navsys::CClassInfo* activate = navsys::CActivateRoot::classInfo();
    EXPECT_TRUE(queue.hasHandler(b->getFSM().get(), keys));

    // A machine with a transition is installed for its event class too.
    TObjRef<CProbeFSM> machine = probeMachine("D", {activate});
    TObjRef<CFrame> d = probeFrame("", TRect(0, 0, 10, 10));
    d->setFSM(machine);
    EXPECT_FALSE(queue.hasHandler(machine.get(), keys));
    root->addChild(d);
    EXPECT_TRUE(queue.hasHandler(machine.get(), keys));
    EXPECT_TRUE(queue.hasHandler(machine.get(), activate));
    d->setFSM(machine);
    EXPECT_TRUE(queue.hasHandler(machine.get(), activate));

    journal().clear();
    root->postEvent(navsys::CActivateRoot::instance());
    root->dispatch();
    EXPECT_EQ(journal(), (Lines{"D reenter activateroot"}));

    // Replacing the machine detaches the old one at once.
    TObjRef<CProbeFSM> next = probeMachine("E");
    d->setFSM(next);
    EXPECT_FALSE(queue.hasHandler(machine.get(), keys));
    EXPECT_FALSE(queue.hasHandler(machine.get(), activate));
    EXPECT_EQ(machine->getFrame(), nullptr);
    EXPECT_EQ(next->getFrame(), d.get());

    // Leaving the root detaches; machines of deeper frames stay installed.
    root->removeChild(a, true);
    EXPECT_FALSE(queue.hasHandler(a->getFSM().get(), keys));
    EXPECT_FALSE(queue.hasHandler(b->getFSM().get(), keys));
    EXPECT_TRUE(queue.hasHandler(a1->getFSM().get(), keys));
    EXPECT_FALSE(a->getRoot().isValid());
}

TEST_F(FrameTree, AddingAFrameUnderAnotherParentMovesItWithItsFollowers)
{
    TObjRef<CFrame> other = probeFrame("O", TRect(0, 0, 10, 10));
    other->addChild(b);
    EXPECT_EQ(root->getFirstChild(), a);
    EXPECT_FALSE(a->getNext().isValid());
    EXPECT_EQ(other->getFirstChild(), b);
    EXPECT_EQ(b->getNext(), c);
    EXPECT_EQ(c->getParent(), other);
    EXPECT_FALSE(other->getRoot().isValid());

    // Without followers only the frame leaves; its sibling takes its place.
    other->removeChild(b, false);
    EXPECT_EQ(other->getFirstChild(), c);
    EXPECT_FALSE(b->getNext().isValid());
    EXPECT_FALSE(b->getParent().isValid());
    // A frame not among the children is left alone.
    other->removeChild(a, false);
    EXPECT_EQ(a->getParent(), root);

    // Cycles are refused.
    a1->addChild(TObjRef<CFrame>(root));
    a->addChild(a);
    EXPECT_EQ(a->getFirstChild(), a1);
    EXPECT_FALSE(a1->getFirstChild().isValid());
}

TEST_F(FrameTree, FramesAreFoundByTheExactClassOfTheirDrawerOrMachine)
{
    b->setDrawer(TObjRef<navsys::CFrameDrawer>(new CProbeDrawer(4)));
    EXPECT_EQ(root->findByDrawerClass(CProbeDrawer::classInfo()), b);
    EXPECT_EQ(root->findByMachineClass(CProbeFSM::classInfo()), TObjRef<CFrame>(root));
    EXPECT_EQ(a->findByMachineClass(CProbeFSM::classInfo()), a);
    EXPECT_FALSE(root->findByMachineClass(navsys::CFrameFSM::classInfo()).isValid());
    EXPECT_FALSE(root->findByDrawerClass(nullptr).isValid());
}

TEST(Frame, AFrameMadeByNameIsAnEmptyVisibleFrame)
{
    CProbeScope probes;
    TObjRef<CFrame> frame(navsys::BuildByName("navsys.frame"));
    ASSERT_TRUE(frame.isValid());
    EXPECT_TRUE(frame->isVisible());
    EXPECT_FALSE(frame->hasCapture());
    EXPECT_EQ(frame->getRect(), TRect());
    EXPECT_FALSE(frame->getFSM().isValid());
    EXPECT_FALSE(frame->getRoot().isValid());
    CRecordingGraphContext context;
    frame->draw(&context);
    EXPECT_TRUE(context.fills.empty());
    EXPECT_FALSE(frame->dispatchMouse(1, Point(0, 0)));
    frame->setCapture();
    EXPECT_FALSE(frame->hasCapture());

    TObjRef<CRootFrame> root(navsys::BuildByName("navsys.frame.root"));
    ASSERT_TRUE(root.isValid());
    EXPECT_EQ(root->getRoot(), root);
    EXPECT_EQ(root->getCaptureFrame(), nullptr);
}

TEST(FrameState, EnteringAStateRedrawsTheScreenUnlessItSaysOtherwise)
{
    CProbeScope probes;
    TObjRef<CRootFrame> root(new CRootFrame);
    for (bool redraw : {true, false}) {
        TObjRef<CProbeFSM> machine(new CProbeFSM);
        machine->state->name = "S";
        machine->state->redraw = redraw;
        root->setFSM(machine);
        probes.window.fullRedraws = 0;
        machine->start();
        EXPECT_EQ(probes.window.fullRedraws.load(), redraw ? 1 : 0);
        EXPECT_EQ(machine->state->getOwner(), machine.get());
        EXPECT_EQ(machine->getCurrentFrameState(), machine->state);
        EXPECT_EQ(machine->state->getFrame(), TObjRef<CFrame>(root));

        // A state posts into its root while it is current, nowhere after.
        machine->state->postEvent(navsys::CDeactivateRoot::instance());
        machine->stop();
        machine->finished();
        EXPECT_EQ(machine->state->getOwner(), nullptr);
        machine->state->postEvent(navsys::CDeactivateRoot::instance());
    }
    TObjRef<CProbeFSM> listener = probeMachine("L", {navsys::CDeactivateRoot::classInfo()});
    root->setFSM(listener);
    journal().clear();
    root->dispatch();
    // One post per machine while its state was current.
    EXPECT_EQ(journal(), (Lines{"L reenter deactivateroot", "L reenter deactivateroot"}));
}

}  // namespace navsys_test
