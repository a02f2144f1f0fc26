/*
 * Exercises CBaseApp, the single application object, through its static entry points and the main
 * event queue. It covers creation and destruction, the optional loader root, the root stack driven
 * by CChangeRoot commands, application and input events, broadcasts, status bits, the
 * initialisation signal and the API event sink. Probe state machines, frames and the resource stub
 * append lines to a shared journal, so each test asserts the exact order of what happened. The
 * fixture installs the resources, fixes the probe window size and destroys the application after
 * each test. cycle() stands in for one drawing-thread pass.
 */
#include "NSBaseApp.h"

#include "NSAppEvents.h"
#include "NSInputEvents.h"
#include "NSRootActivity.h"
#include "frame_probes.h"
#include "recording_graph_context.h"

#include <json/json.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace navsys_test {

using navsys::CBaseApp;
using navsys::CChangeRoot;
using navsys::CClassInfo;
using navsys::CEvent;
using navsys::CEventHandler;
using navsys::CRootFrame;
using navsys::TObjRef;
using navsys::TRect;
using navsys::mainEQ;
using Lines = std::vector<std::string>;

// An event the tests send along with root commands.
class CNote : public CEvent {
    // Carries FLAG_FSM, so it reaches the root state machines, which log it as "test.note".
    NS_DECLARE_CLASS(CNote)
    CNote() { setFlags(FLAG_FSM); }
};

class CMapRoot : public CRootFrame {
    NS_DECLARE_CLASS(CMapRoot)
};
class CRootA : public CRootFrame {
    NS_DECLARE_CLASS(CRootA)
};
class CRootB : public CRootFrame {
    NS_DECLARE_CLASS(CRootB)
};
// Derives from CRootB but no root of this class is registered, so lookups for it find nothing.
class CRootB2 : public CRootB {
    NS_DECLARE_CLASS(CRootB2)
};

// Starts with the state of its class name and records "started".
class CLoaderFSM : public CProbeFSM {
    // Names its state "loader", giving journal lines like "loader enter null".
    NS_DECLARE_CLASS(CLoaderFSM)
    CLoaderFSM() { state->name = "loader"; }
};

// Calls the action when it receives an event.
class CHook : public CEventHandler {
    NS_DECLARE_CLASS(CHook)
    void handle(const TObjRef<CEvent>& event) override
    {
        // With no action set, an event is accepted and ignored.
        if (action)
            action(event);
    }
    std::function<void(const TObjRef<CEvent>&)> action;
};

class CTestApp : public CBaseApp {
    NS_DECLARE_CLASS(CTestApp)

    TObjRef<CRootFrame> init() override
    {
        // Four roots are added, two of class CRootB. The second still enters and then leaves, as
        // the journal shows, and the root returned here becomes current ("map reenter
        // activateroot").
        journal().push_back("init");
        addRoot(makeRoot(new CMapRoot, "map"));
        addRoot(makeRoot(new CRootA, "A"));
        addRoot(makeRoot(new CRootB, "B"));
        // A second root of a registered class is ignored.
        addRoot(makeRoot(new CRootB, "B'"));
        return findRoot(CMapRoot::classInfo());
    }
    void onClose() override { journal().push_back("onClose"); }
    void onResize(const TRect&) override { journal().push_back("onResize"); }

    static TObjRef<CRootFrame> makeRoot(CRootFrame* frame, const std::string& name)
    {
        TObjRef<CRootFrame> root(frame);
        // Each root's machine is named after it and listens to the four activity events and CNote.
        // These show up as lines like "A reenter activateroot".
        root->setFSM(probeMachine(name, {navsys::CActivateRoot::classInfo(), navsys::CDeactivateRoot::classInfo(),
                                         navsys::CSuspendRootActivity::classInfo(),
                                         navsys::CResumeRootActivity::classInfo(), CNote::classInfo()}));
        return root;
    }
};

NS_IMPLEMENT_CLASS(CNote, "navsys.test.note", CEvent)
NS_IMPLEMENT_CLASS(CMapRoot, "navsys.test.root.map", CRootFrame)
NS_IMPLEMENT_CLASS(CRootA, "navsys.test.root.a", CRootFrame)
NS_IMPLEMENT_CLASS(CRootB, "navsys.test.root.b", CRootFrame)
NS_IMPLEMENT_CLASS(CRootB2, "navsys.test.root.b2", CRootB)
NS_IMPLEMENT_CLASS(CLoaderFSM, "navsys.test.fsm.loader", CProbeFSM)
NS_IMPLEMENT_CLASS(CHook, "navsys.test.app.hook", CEventHandler)
NS_IMPLEMENT_CLASS(CTestApp, "navsys.test.app", CBaseApp)

class CRecordingResources : public navsys::CAppResources {
public:
    // Each resource call writes its argument to the journal, so the start-up order can be checked.
    void openProfile(const char* path) override { journal().push_back(std::string("profile ") + path); }
    void openStrings(const char* path) override { journal().push_back(std::string("strings ") + path); }
    void openImages(const char* path) override { journal().push_back(std::string("images ") + path); }
    void setTextVariant(const char* variant) override { journal().push_back(std::string("variant ") + variant); }
    void freeTexts() override { journal().push_back("free texts"); }
    void saveProfile() override { journal().push_back("save profile"); }
};

// 160 × 96 is the application's rectangle; the text variant is chosen from the probe window's size
// instead.
const TRect kScreen(0, 0, 160, 96);
constexpr std::uint32_t kWindow = 7;

class App : public ::testing::Test {
protected:
    void SetUp() override
    {
        CBaseApp::setResources(&resources);
        // 800 × 480 is wider than high and gives "landscape"; the square 480 × 480 used later
        // gives "portrait".
        probes.window.screenSize = navsys::TPoint<float>(800, 480);
    }
    void TearDown() override
    {
        // Restoring the loader name undoes the test that registers its own loader.
        CBaseApp::Destroy();
        CBaseApp::setResources(nullptr);
        CBaseApp::setLoaderClassName("navsys.fsm.loader");
    }

    TObjRef<CBaseApp> create()
    {
        // The journal and redraw count are reset after creation, so callers see only what follows.
        CBaseApp::Create("navsys.test.app", kScreen, kWindow, false);
        journal().clear();
        probes.window.fullRedraws = 0;
        return CBaseApp::getApp();
    }

    // Runs the main queue once, as the main drawing thread's cycle does, and
    // returns what the probes wrote meanwhile.
    Lines cycle()
    {
        journal().clear();
        // The main queue runs before the roots, so events it forwards into a root's queue are
        // handled in the same cycle.
        mainEQ.dispatch();
        CBaseApp::getApp()->dispatchRoots();
        return take();
    }
    static Lines take()
    {
        Lines out = journal();
        journal().clear();
        return out;
    }
    static std::vector<std::string> names(const std::vector<TObjRef<CRootFrame>>& roots)
    {
        std::vector<std::string> out;
        for (const TObjRef<CRootFrame>& root : roots)
            out.push_back(root->getClassName());
        return out;
    }

    CProbeScope probes;
    CRecordingResources resources;
};

TEST_F(App, CreateBuildsTheObjectOnceAndActivatesTheRootInitReturns)
{
    // The journal shows init, each root entering, the duplicate leaving, the map root activated,
    // then the variant.
    CBaseApp::Create("navsys.test.app", kScreen, kWindow, true);
    EXPECT_EQ(journal(), (Lines{"init", "map enter null", "A enter null", "B enter null", "B' enter null",
                                "B' leave null", "map reenter activateroot", "variant landscape"}));
    const TObjRef<CBaseApp> app = CBaseApp::getApp();
    ASSERT_TRUE(app.isValid());
    EXPECT_STREQ(app->currentRootName(), "navsys.test.root.map");
    EXPECT_TRUE(app->isSkipStartup());
    EXPECT_EQ(app->getWindow(), kWindow);
    EXPECT_EQ(app->getRect(), kScreen);
    // The first CRootB root is the one registered; its machine is "B", not "B'".
    EXPECT_EQ(TObjRef<CProbeFSM>(app->findRoot(CRootB::classInfo())->getFSM())->state->name, "B");
    // Exact classes only.
    EXPECT_FALSE(app->findRoot(CRootFrame::classInfo()).isValid());
    EXPECT_FALSE(app->findRoot(CRootB2::classInfo()).isValid());
    for (const CClassInfo* info : {navsys::CMouseEvent::classInfo(), navsys::CKbdEvent::classInfo(),
                                   navsys::CCloseAppEvent::classInfo(), navsys::CShowAppEvent::classInfo(),
                                   CChangeRoot::classInfo(), navsys::CFinit::classInfo(),
                                   navsys::CScreenSize::classInfo()})
        EXPECT_TRUE(mainEQ.hasHandler(app.get(), info)) << info->getName();

    // A second Create changes nothing, the text variant included.
    journal().clear();
    probes.window.screenSize = navsys::TPoint<float>(480, 480);
    // Different arguments and a square window still leave the existing application and its variant
    // untouched.
    CBaseApp::Create("navsys.test.app", TRect(), 1, false);
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(CBaseApp::getApp(), app);
    EXPECT_TRUE(app->isSkipStartup());

    CBaseApp::Destroy();
    // Destroy leaves every registered root, then frees texts and saves the profile, and removes
    // the application's queue handlers.
    EXPECT_EQ(journal(), (Lines{"map leave null", "A leave null", "B leave null", "free texts", "save profile"}));
    EXPECT_FALSE(CBaseApp::getApp().isValid());
    EXPECT_FALSE(mainEQ.hasHandler(app.get(), navsys::CMouseEvent::classInfo()));
}

TEST_F(App, CreateWithAWrongNameMakesNoApplicationButSetsTheVariant)
{
    // An unknown name, a root frame class and the base class itself all fail to create an
    // application.
    for (const char* name : {"navsys.test.nothing", "navsys.test.root.a", "navsys.eventhandler.baseapp"}) {
        journal().clear();
        CBaseApp::Create(name, kScreen, kWindow, false);
        EXPECT_FALSE(CBaseApp::getApp().isValid()) << name;
        // No application: a 0 by 0 screen, which counts as portrait.
        EXPECT_EQ(journal(), (Lines{"variant portrait"})) << name;
    }
    probes.window.screenSize = navsys::TPoint<float>(480, 480);
    create();
    CBaseApp::Destroy();
    journal().clear();
    CBaseApp::Create("navsys.test.app", kScreen, kWindow, false);
    EXPECT_EQ(journal().back(), "variant portrait");
}

TEST_F(App, TheStartUpResourcesOpenInOrder)
{
    CBaseApp::Create();
    EXPECT_EQ(journal(), (Lines{"profile settings.db", "strings strres.db", "images imgres.db"}));
}

TEST_F(App, ARegisteredLoaderRunsOnItsOwnRootUntilFinitBringsTheInterface)
{
    // A null name keeps the default loader name.
    CBaseApp::setLoaderClassName(nullptr);
    EXPECT_STREQ(CBaseApp::getLoaderClassName(), "navsys.fsm.loader");
    CBaseApp::setLoaderClassName("navsys.test.fsm.loader");
    CBaseApp::Create("navsys.test.app", kScreen, kWindow, false);
    const TObjRef<CBaseApp> app = CBaseApp::getApp();
    // With a loader registered, Create does not call init; only the loader's root enters.
    EXPECT_EQ(journal(), (Lines{"loader enter null", "variant landscape"}));
    const TObjRef<CRootFrame> loaderRoot = app->getRoot();
    EXPECT_TRUE(loaderRoot->isA(CRootFrame::classInfo()));
    EXPECT_EQ(loaderRoot->getRect(), kScreen);
    EXPECT_TRUE(TObjRef<CLoaderFSM>(loaderRoot->getFSM()).isValid());

    // CFinit through the queue makes the next cycle run init and activate the map root.
    CBaseApp::postEvent(TObjRef<CEvent>(new navsys::CFinit));
    EXPECT_EQ(cycle(), (Lines{"init", "map enter null", "A enter null", "B enter null", "B' enter null",
                              "B' leave null", "map reenter activateroot"}));
    EXPECT_STREQ(app->currentRootName(), "navsys.test.root.map");
    // The loader root is not registered and is simply let go.
    EXPECT_FALSE(app->findRoot(CRootFrame::classInfo()).isValid());
}

struct Command {
    int command;  // CChangeRoot command
    const CClassInfo* rootClass;
    bool withNote;
};

struct RootCase {
    const char* what;
    std::vector<Command> setUp;
    Command command;
    Lines events;
    const char* current;
    std::vector<std::string> stack;  // from the top
    bool redraw;
};

TEST_F(App, RootCommandsSendTheActivityEventsInOrder)
{
    const CClassInfo* map = CMapRoot::classInfo();
    const CClassInfo* a = CRootA::classInfo();
    const CClassInfo* b = CRootB::classInfo();
    const Command enterA{CChangeRoot::cmdEnter, a, false};
    const Command enterB{CChangeRoot::cmdEnter, b, false};
    const RootCase cases[] = {
        {"enter covers the current root", {}, {CChangeRoot::cmdEnter, a, true},
         {"map reenter suspendrootactivity", "A reenter activateroot", "A reenter test.note"}, "navsys.test.root.a",
         {"navsys.test.root.map"}, true},
        {"enter twice stacks both", {enterA}, enterB,
         {"A reenter suspendrootactivity", "B reenter activateroot"}, "navsys.test.root.b",
         {"navsys.test.root.a", "navsys.test.root.map"}, true},
        {"leave resumes the root below", {enterA, enterB}, {CChangeRoot::cmdLeave, nullptr, true},
         {"B reenter deactivateroot", "A reenter resumerootactivity", "A reenter test.note"}, "navsys.test.root.a",
         {"navsys.test.root.map"}, true},
        {"unwind resumes and deactivates every covered root", {enterA, enterB},
         {CChangeRoot::cmdUnwind, nullptr, true},
         {"B reenter deactivateroot", "A reenter resumerootactivity", "A reenter deactivateroot",
          "map reenter resumerootactivity", "map reenter test.note"},
         "navsys.test.root.map", {}, true},
        {"change deactivates the current root and the stack, bottom last", {enterA, enterB},
         {CChangeRoot::cmdChange, map, false},
         {"B reenter deactivateroot", "A reenter deactivateroot", "map reenter deactivateroot",
          "map reenter activateroot"},
         "navsys.test.root.map", {}, true},
        {"leave with an empty stack delivers to the current root", {}, {CChangeRoot::cmdLeave, nullptr, true},
         {"map reenter test.note"}, "navsys.test.root.map", {}, true},
        {"unwind with an empty stack keeps the current root active", {}, {CChangeRoot::cmdUnwind, nullptr, true},
         {"map reenter test.note"}, "navsys.test.root.map", {}, true},
        {"a class without a registered root changes nothing", {enterA},
         {CChangeRoot::cmdChange, CRootB2::classInfo(), true}, {}, "navsys.test.root.a",
         {"navsys.test.root.map"}, false},
        {"entering an unregistered class changes nothing", {}, {CChangeRoot::cmdEnter, nullptr, true}, {},
         "navsys.test.root.map", {}, false},
        {"command 0 is ignored", {enterA}, {0, b, true}, {}, "navsys.test.root.a", {"navsys.test.root.map"},
         false},
        {"command 5 is ignored", {enterA}, {5, b, true}, {}, "navsys.test.root.a", {"navsys.test.root.map"},
         false},
    };
    for (const RootCase& c : cases) {
        SCOPED_TRACE(c.what);
        const TObjRef<CBaseApp> app = create();
        // Set-up commands are handed to the application directly, bypassing the queue, before the
        // journal is cleared.
        for (const Command& step : c.setUp)
            app->handle(TObjRef<CEvent>(new CChangeRoot(step.command, step.rootClass, TObjRef<CEvent>())));
        journal().clear();
        probes.window.fullRedraws = 0;
        // When withNote is false the note is null; otherwise it reaches the new current root after
        // the activity events.
        const TObjRef<CEvent> note(c.command.withNote ? new CNote : nullptr);
        mainEQ.post(TObjRef<CEvent>(new CChangeRoot(c.command.command, c.command.rootClass, note)));
        mainEQ.dispatch();
        EXPECT_EQ(take(), c.events);
        EXPECT_STREQ(app->currentRootName(), c.current);
        EXPECT_EQ(names(app->getStack()), c.stack);
        // Only cases that change the roots or deliver something trigger a full redraw.
        EXPECT_EQ(probes.window.fullRedraws > 0, c.redraw);
        // A root activated by enter or change gets the application's rectangle.
        const bool activated = !c.events.empty() && (c.command.command == CChangeRoot::cmdEnter ||
                                                     c.command.command == CChangeRoot::cmdChange);
        if (activated) {
            EXPECT_EQ(app->getRoot()->getRect(), kScreen);
        }
        CBaseApp::Destroy();
    }
}

TEST_F(App, ThePostingOperationsQueueChangeRootEventsWithTheirCommands)
{
    const TObjRef<CBaseApp> app = create();
    std::vector<std::pair<int, const CClassInfo*>> seen;
    TObjRef<CHook> hook(new CHook);
    hook->action = [&seen](const TObjRef<CEvent>& event) {
        const TObjRef<CChangeRoot> change(event);
        seen.emplace_back(change->getCommand(), change->getRootClass());
    };
    // After the application in the handler set: it sees each one handled.
    mainEQ.installHandler(TObjRef<CEventHandler>(hook), CChangeRoot::classInfo());
    const TObjRef<CEvent> none;
    CBaseApp::postEnterRoot(CRootA::classInfo(), none);
    CBaseApp::postLeaveRoot(none);
    CBaseApp::postChangeRoot(CRootB::classInfo(), none);
    CBaseApp::postUnwindRoot(none);
    EXPECT_TRUE(seen.empty());
    mainEQ.dispatch();
    // The numbers give the commands: change 1, enter 2, leave 3, unwind 4. Unwinding with an empty
    // stack keeps B current.
    const std::vector<std::pair<int, const CClassInfo*>> expected = {
        {2, CRootA::classInfo()}, {3, nullptr}, {1, CRootB::classInfo()}, {4, nullptr}};
    EXPECT_EQ(seen, expected);
    EXPECT_STREQ(app->currentRootName(), "navsys.test.root.b");
    mainEQ.removeHandler(TObjRef<CEventHandler>(hook));
}

TEST_F(App, ApplicationEventsCarryTheirDefaultsAndFlagsWhenMadeByName)
{
    struct Case {
        const char* name;
        bool fsm;
    };
    const Case cases[] = {
        {"navsys.event.closeapp", false},       {"navsys.event.showapp", false},
        {"navsys.event.changeroot", false},     {"navsys.event.settings.back", true},
        {"navsys.event.screensize", false},     {"navsys.event.screensizeopen", true},
        {"navsys.event.selectdeviceopen", true}, {"navsys.event.finit", true},
        {"navsys.event.capture_screen", true},  {"navsys.event.mouse", false},
        {"navsys.event.keyboard", false},       {"navsys.event.joystick", true},
        {"navsys.event.showframe", false},      {"navsys.event.activateroot", true},
        {"navsys.event.deactivateroot", true},  {"navsys.event.suspendrootactivity", true},
        {"navsys.event.resumerootactivity", true},
    };
    for (const Case& c : cases) {
        // Each name builds its registered class with default arguments. FLAG_FSM depends on the
        // class, and no event starts handled.
        const TObjRef<CEvent> event(navsys::BuildByName(c.name));
        ASSERT_TRUE(event.isValid()) << c.name;
        EXPECT_STREQ(event->getClassName(), c.name);
        EXPECT_EQ(event->testFlags(CEvent::FLAG_FSM), c.fsm) << c.name;
        EXPECT_FALSE(event->testFlags(CEvent::FLAG_HANDLED)) << c.name;
    }
    const TObjRef<CChangeRoot> change(navsys::BuildByName("navsys.event.changeroot"));
    EXPECT_EQ(change->getCommand(), 0);
    EXPECT_EQ(change->getRootClass(), nullptr);
    EXPECT_FALSE(change->getEvent().isValid());
    EXPECT_TRUE(TObjRef<navsys::CShowAppEvent>(navsys::BuildByName("navsys.event.showapp"))->isShow());
    EXPECT_EQ(TObjRef<navsys::CScreenSize>(navsys::BuildByName("navsys.event.screensize"))->getDiagonal(), 0.0f);
    EXPECT_FALSE(TObjRef<navsys::CScreenSizeOpen>(navsys::BuildByName("navsys.event.screensizeopen"))->getFlag());
    const TObjRef<navsys::CMouseEvent> mouse(navsys::BuildByName("navsys.event.mouse"));
    EXPECT_EQ(mouse->getKind(), 0);
    EXPECT_EQ(mouse->getFormat(), 0);
    EXPECT_EQ(mouse->getPoint(), navsys::TPoint<float>());
    const TObjRef<navsys::CJoystickEvent> joystick(navsys::BuildByName("navsys.event.joystick"));
    EXPECT_EQ(joystick->getFirst(), -1);
    EXPECT_EQ(joystick->getSecond(), -1);
    const TObjRef<navsys::CShowFrame> show(navsys::BuildByName("navsys.event.showframe"));
    EXPECT_EQ(show->getTarget(), nullptr);
    EXPECT_TRUE(show->isShow());
    EXPECT_TRUE(show->isRedraw());
    // The root-activity events are shared: every activation posts the same.
    EXPECT_EQ(navsys::CActivateRoot::instance(), navsys::CActivateRoot::instance());
}

TEST_F(App, CloseShowAndScreenSizeEventsReachTheWindow)
{
    const TObjRef<CBaseApp> app = create();
    CBaseApp::postEvent(TObjRef<CEvent>(new navsys::CShowAppEvent(false)));
    CBaseApp::postEvent(TObjRef<CEvent>(new navsys::CShowAppEvent(true)));
    CBaseApp::postCloseApp();
    // Hide and show go to window 7 in posting order; the close request first calls onClose, then
    // closes the window.
    EXPECT_EQ(cycle(), (Lines{"hide window 7", "show window 7", "onClose", "close window 7"}));

    // Without a drawing context nothing changes; the last diagonal wins.
    CBaseApp::postEvent(TObjRef<CEvent>(new navsys::CScreenSize(4.0f)));
    CBaseApp::postEvent(TObjRef<CEvent>(new navsys::CScreenSize(3.5f)));
    EXPECT_EQ(cycle(), (Lines{"diagonal 4.0", "diagonal 3.5"}));
    EXPECT_EQ(app->getRect(), probes.window.rectAtFourInches);
    EXPECT_EQ(app->getRoot()->getRect(), probes.window.rectAtFourInches);
    EXPECT_EQ(probes.window.fullRedraws.load(), 1);

    // resize reports success, calls onResize and passes the new rectangle to the current root.
    EXPECT_TRUE(app->resize(kScreen));
    EXPECT_EQ(take(), (Lines{"onResize"}));
    EXPECT_EQ(app->getRoot()->getRect(), kScreen);
}

TEST_F(App, BackAndCaptureEventsDriveTheTransitionsOfTheCurrentScreen)
{
    const TObjRef<CBaseApp> app = create();
    const TObjRef<CRootFrame> root = app->getRoot();
    TObjRef<CProbeFSM> screen =
        probeMachine("screen", {navsys::CBackEvent::classInfo(), navsys::CCaptureScreenEvent::classInfo(),
                                navsys::CScreenSizeOpen::classInfo(), navsys::CSelectDeviceOpen::classInfo()});
    TObjRef<navsys::CFrame> frame = probeFrame("", TRect(0, 0, 10, 10));
    frame->setFSM(screen);
    root->addChild(frame);
    journal().clear();
    // The back event through the screen's state and the deferred capture both wait for the next
    // cycle.
    screen->state->postEvent(TObjRef<CEvent>(new navsys::CBackEvent));
    app->postToRoot(TObjRef<CEvent>(new navsys::CCaptureScreenEvent), true);
    EXPECT_TRUE(journal().empty());
    CBaseApp::postEvent(TObjRef<CEvent>(new navsys::CScreenSizeOpen(false)));
    // The CScreenSizeOpen posted to the application adds no line; only the back and capture
    // transitions reach the screen machine.
    EXPECT_EQ(cycle(), (Lines{"screen reenter settings.back", "screen reenter capture_screen"}));
    // With false the event is delivered at once, without a cycle.
    app->postToRoot(TObjRef<CEvent>(new navsys::CSelectDeviceOpen), false);
    EXPECT_EQ(take(), (Lines{"screen reenter selectdeviceopen"}));
}

TEST_F(App, StylusDownAndUpAreHandledAtOnceMovesAndKeysWaitForTheQueue)
{
    const TObjRef<CBaseApp> app = create();
    TObjRef<navsys::CFrame> pad = probeFrame("pad", TRect(10, 10, 50, 50));
    app->getRoot()->addChild(pad);
    // The pad consumes key 14, so the key stops there.
    TObjRef<CProbeFSM>(pad->getFSM())->state->consumeKey = 14;
    journal().clear();

    CBaseApp::sendMouseDown(20, 20);
    // The pad logs its tap count: 1 for down, 2 for up, 3 for the move.
    EXPECT_EQ(take(), (Lines{"tap pad 1"}));
    CBaseApp::postMouseMove(25, 25);
    CBaseApp::postKey(1, 0, 14);
    CBaseApp::sendMouseUp(30, 30);
    // The move was posted before the up and is handled after it.
    EXPECT_EQ(take(), (Lines{"tap pad 2"}));
    journal().clear();
    mainEQ.dispatch();
    // The key only moved on into the root's queue.
    EXPECT_EQ(take(), (Lines{"tap pad 3"}));
    // The key was forwarded into the root's queue by the main queue; dispatching the roots gives
    // it to the map root's machine first, then the pad.
    app->dispatchRoots();
    EXPECT_EQ(take(), (Lines{"key map 14", "key pad 14"}));

    // Without an application the entry points do nothing.
    CBaseApp::Destroy();
    journal().clear();
    CBaseApp::sendMouseDown(20, 20);
    CBaseApp::sendMouseUp(20, 20);
    EXPECT_TRUE(journal().empty());
}

TEST_F(App, InputFromOtherThreadsIsHandledOnTheUiThreadUnderItsLock)
{
    const TObjRef<CBaseApp> app = create();
    TObjRef<navsys::CFrame> pad = probeFrame("pad", TRect(10, 10, 50, 50));
    app->getRoot()->addChild(pad);
    TObjRef<CProbeFSM>(pad->getFSM())->state->consumeKey = 14;
    journal().clear();

    constexpr int kPosts = 2000;
    constexpr int kTaps = 500;
    navsys::CCriticalSection uiLock;
    std::atomic<bool> posterDone{false};
    std::atomic<bool> windowDone{false};
    std::atomic<bool> statusDone{false};
    std::thread poster([&] {
        for (int i = 0; i < kPosts; ++i) {
            CBaseApp::postMouseMove(20, 20);
            CBaseApp::postKey(1, 0, 14);
        }
        posterDone = true;
    });
    // The window thread hands down and up over under the UI lock.
    std::thread window([&] {
        for (int i = 0; i < kTaps; ++i) {
            navsys::CCriticalSectionLock lock(uiLock);
            CBaseApp::sendMouseDown(20, 20);
            CBaseApp::sendMouseUp(20, 20);
        }
        windowDone = true;
    });
    std::thread status([&] {
        for (int i = 0; i < kPosts; ++i) {
            CBaseApp::setStatus(8, (i & 1) == 0);
            CBaseApp::getStatus();
        }
        statusDone = true;
    });
    // The UI thread's cycles; one more after every producer finished
    // delivers what they posted last.
    bool last = false;
    while (!last) {
        // Read before the pass, so once every producer is done one more pass still runs and
        // delivers their last posts.
        last = posterDone && windowDone && statusDone;
        navsys::CCriticalSectionLock lock(uiLock);
        mainEQ.dispatch();
        app->dispatchRoots();
    }
    poster.join();
    window.join();
    status.join();

    std::map<std::string, int> counts;
    for (const std::string& line : journal())
        ++counts[line];
    EXPECT_EQ(counts["tap pad 1"], kTaps);
    EXPECT_EQ(counts["tap pad 2"], kTaps);
    EXPECT_EQ(counts["tap pad 3"], kPosts);
    EXPECT_EQ(counts["key pad 14"], kPosts);
    // The last setStatus call, with i = 1999 odd, switched bit 8 off, so the word ends at 0.
    EXPECT_EQ(CBaseApp::getStatus(), 0u);
}

TEST_F(App, BroadcastReachesTheCoveredRootsOrTheCurrentOneWhenNoneIsCovered)
{
    TObjRef<CBaseApp> app = create();
    // Empty stack: the current root, when its class matches.
    app->broadcast(TObjRef<CEvent>(new CNote), nullptr, false);
    EXPECT_EQ(take(), (Lines{"map reenter test.note"}));
    // A class filter that doesn't match the current map root delivers nothing.
    app->broadcast(TObjRef<CEvent>(new CNote), CRootA::classInfo(), false);
    EXPECT_TRUE(take().empty());

    app->enterRoot(CRootA::classInfo(), TObjRef<CEvent>());
    app->enterRoot(CRootB::classInfo(), TObjRef<CEvent>());
    journal().clear();
    app->broadcast(TObjRef<CEvent>(new CNote), nullptr, false);
    // With A and B entered, the note goes to the covered roots from the top, A then map, and not
    // to the current B.
    EXPECT_EQ(take(), (Lines{"A reenter test.note", "map reenter test.note"}));
    app->broadcast(TObjRef<CEvent>(new CNote), CMapRoot::classInfo(), false);
    EXPECT_EQ(take(), (Lines{"map reenter test.note"}));

    // Deferred: posted now, dispatched in the next cycle bottom first, the
    // current root's queue waiting one more cycle.
    app->postToRoot(TObjRef<CEvent>(new CNote), true);
    app->broadcast(TObjRef<CEvent>(new CNote), nullptr, true);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(cycle(), (Lines{"map reenter test.note", "A reenter test.note"}));
    EXPECT_EQ(cycle(), (Lines{"B reenter test.note"}));

    // A handled event stops the walk.
    TObjRef<CProbeFSM>(app->findRoot(CRootA::classInfo())->getFSM())->state->consumeKey = 3;
    TObjRef<navsys::CKbdEvent> key(new navsys::CKbdEvent);
    key->set(0, 1, 3);
    app->broadcast(TObjRef<CEvent>(key), nullptr, false);
    EXPECT_EQ(take(), (Lines{"key A 3"}));

    // The program-wide form and sending to one registered root.
    navsys::postAppEvent(TObjRef<CEvent>(new CNote), CRootA::classInfo(), false);
    navsys::sendRootEvent(TObjRef<CEvent>(new CNote), CMapRoot::classInfo());
    navsys::sendRootEvent(TObjRef<CEvent>(new CNote), CRootB2::classInfo());
    navsys::postRootEvent(TObjRef<CEvent>(new CNote), false);
    // postAppEvent with A reaches only A. The map is sent its note directly, CRootB2 has no root,
    // and an immediate root event goes to the current B.
    EXPECT_EQ(take(), (Lines{"A reenter test.note", "map reenter test.note", "B reenter test.note"}));
}

TEST_F(App, RootCommandsFromHandlersWaitUntilThePassEnds)
{
    TObjRef<CBaseApp> app = create();
    app->enterRoot(CRootA::classInfo(), TObjRef<CEvent>());
    app->enterRoot(CRootB::classInfo(), TObjRef<CEvent>());
    const TObjRef<CRootFrame> rootA = app->findRoot(CRootA::classInfo());
    TObjRef<CHook> hook(new CHook);
    hook->action = [&app](const TObjRef<CEvent>&) {
        journal().push_back("A leaves");
        app->leaveRoot(TObjRef<CEvent>());
        journal().push_back("A left");
    };
    const CClassInfo* note = CNote::classInfo();
    // The hook handles CNote on root A only.
    rootA->installHandler(TObjRef<CEventHandler>(hook), 1, &note);
    journal().clear();

    // The covered roots are walked while A asks to leave: the map root still
    // gets the note, then B leaves and A is back.
    app->broadcast(TObjRef<CEvent>(new CNote), nullptr, false);
    // The leave A asks for is held until the broadcast pass ends. The map root still gets the
    // note; only then is B deactivated and A resumed.
    EXPECT_EQ(take(), (Lines{"A reenter test.note", "A leaves", "A left", "map reenter test.note",
                             "B reenter deactivateroot", "A reenter resumerootactivity"}));
    EXPECT_STREQ(app->currentRootName(), "navsys.test.root.a");
    EXPECT_EQ(names(app->getStack()), (std::vector<std::string>{"navsys.test.root.map"}));
    rootA->removeHandler(TObjRef<CEventHandler>(hook));

    // A tap whose handler changes the root finishes its delivery first.
    TObjRef<navsys::CFrame> pad = probeFrame("pad", TRect(0, 0, 50, 50));
    pad->setFSM(probeMachine("pad"));
    rootA->addChild(pad);
    // consumeTaps false lets the tap go on from the pad to root A. The change of root is applied
    // after that delivery, deactivating A and the map below it before B activates.
    TObjRef<CProbeFSM>(pad->getFSM())->state->action = [&app](int) {
        app->changeRoot(CRootB::classInfo(), TObjRef<CEvent>());
        journal().push_back("asked");
    };
    TObjRef<CProbeFSM>(pad->getFSM())->state->consumeTaps = false;
    journal().clear();
    CBaseApp::sendMouseDown(10, 10);
    EXPECT_EQ(take(), (Lines{"tap pad 1", "asked", "tap A 1", "A reenter deactivateroot",
                             "map reenter deactivateroot", "B reenter activateroot"}));
}

TEST_F(App, DrawingPaintsTheCurrentRootOnly)
{
    CRecordingGraphContext context;
    {
        const TObjRef<CBaseApp> app = create();
        app->findRoot(CRootA::classInfo())->setDrawer(TObjRef<navsys::CFrameDrawer>(new CProbeDrawer(2)));
        app->getRoot()->setDrawer(TObjRef<navsys::CFrameDrawer>(new CProbeDrawer(1)));
        // Only the current root's drawer paints; the map root's drawer fills with value 1 while
        // A's drawer stays idle.
        app->draw(kScreen, &context);
        ASSERT_EQ(context.fills.size(), 1u);
        EXPECT_EQ(context.fills[0].first, 1.0f);
        app->enterRoot(CRootA::classInfo(), TObjRef<CEvent>());
        context.fills.clear();
        app->draw(kScreen, &context);
        ASSERT_EQ(context.fills.size(), 1u);
        EXPECT_EQ(context.fills[0], std::make_pair(2.0f, kScreen));
    }
    // An application without a root draws nothing.
    TObjRef<CBaseApp> bare(new CTestApp);
    context.fills.clear();
    bare->draw(kScreen, &context);
    EXPECT_TRUE(context.fills.empty());
    EXPECT_STREQ(bare->currentRootName(), "");
}

TEST_F(App, TheStatusWordChangesOnlyTheMaskedBits)
{
    EXPECT_EQ(CBaseApp::getStatus(), 0u);
    CBaseApp::setStatus(8, true);
    EXPECT_EQ(CBaseApp::getStatus(), 0u);  // no application yet
    create();
    struct Case {
        std::uint32_t mask;
        bool on;
        std::uint32_t after;
    };
    // statusGuidanceDegraded is bit 8. Each case sets or clears only the masked bits: from 0xF,
    // clearing 0x6 leaves 0x9, and clearing every bit gives 0.
    const Case cases[] = {
        {CBaseApp::statusGuidanceDegraded, true, 8}, {1, true, 9},  {8, true, 9},
        {8, false, 1},                               {0xF, true, 0xF}, {0x6, false, 0x9},
        {0xFFFFFFFF, false, 0},
    };
    for (const Case& c : cases) {
        CBaseApp::setStatus(c.mask, c.on);
        EXPECT_EQ(CBaseApp::getStatus(), c.after);
    }
}

TEST_F(App, TheInitialisationSignalStaysSetOnceGiven)
{
    CBaseApp::CreateInitializationEvent();
    // A zero timeout answers false while the new event is unsignalled.
    EXPECT_FALSE(CBaseApp::WaitForInitialization(0));
    std::atomic<bool> released{false};
    std::thread waiter([&released] {
        CBaseApp::WaitForInitialization();
        released = true;
    });
    CBaseApp::SetInitializationComplete();
    waiter.join();
    EXPECT_TRUE(released);
    EXPECT_TRUE(CBaseApp::WaitForInitialization(0));
    // The signal stays set, so further waits return at once.
    CBaseApp::WaitForInitialization();
    // A new event starts unsignalled again.
    CBaseApp::CreateInitializationEvent();
    EXPECT_FALSE(CBaseApp::WaitForInitialization(1));
    CBaseApp::SetInitializationComplete();
}

TEST_F(App, ACustomButtonTapIsReportedToTheApiEventQueue)
{
    static std::vector<std::string> reported;
    reported.clear();
    CBaseApp::setApiEventSink([](const char* type, const Json::Value& object) {
        reported.push_back(std::string(type) + " " + Json::FastWriter().write(object));
    });
    CBaseApp::notifyCustomButtonPressed("b1");
    // An empty id is not reported, and nothing is reported once the sink is cleared.
    CBaseApp::notifyCustomButtonPressed("");
    CBaseApp::setApiEventSink(nullptr);
    CBaseApp::notifyCustomButtonPressed("b2");
    EXPECT_EQ(reported, (std::vector<std::string>{"CustomButtonPressedEvent {\"buttonId\":\"b1\"}\n"}));
}

}  // namespace navsys_test
