/*
 * Implements the application object and its process-wide entry points. Create builds the concrete
 * application by class name, registers it on mainEQ for input, root-change, close, show,
 * start-up-finish and screen-size events, and makes the first root. Root frames are registered in
 * m_Roots by exact class. m_Root is the current root, and its link chain is the stack of covered
 * roots, with nodes taken from a shared pool. Each dispatch and root command runs inside a
 * CRootPass, which counts nesting in m_nPasses; root commands that arrive while the count is above
 * zero are queued and run when the outermost pass ends. Static methods reach the application
 * through g_app, and the window, resources and API sink through atomics that their setters fill.
 */
#include "NSBaseApp.h"

#include "NSAppEvents.h"
#include "NSFrameFSM.h"
#include "NSInputEvents.h"
#include "NSNodePool.h"
#include "NSPluginMgr.h"
#include "NSRootActivity.h"
#include "NSThreadProc.h"
#include "navcore_log.h"

#include <json/json.h>

#include <atomic>
#include <exception>

namespace navsys {

NS_IMPLEMENT_ABSTRACT_CLASS(CBaseApp, "navsys.eventhandler.baseapp", CEventHandler)

CEventQueue mainEQ;

namespace {

// The owning reference: set once by Create and reset by Destroy. Static input and root helpers
// copy it before use so the object stays alive for the call.
TObjRef<CBaseApp> g_app;
// The same object for readers on other threads (status word).
std::atomic<CBaseApp*> g_appForThreads{nullptr};
// Atomics so that any thread may load these; Destroy leaves them as they are.
std::atomic<CAppWindow*> g_window{nullptr};
std::atomic<CAppResources*> g_resources{nullptr};
std::atomic<CBaseApp::ApiEventSink> g_apiEventSink{nullptr};
TRefPtr<CSysEvent> g_initEvent;
// Kept as the pointer given, not copied; makeStartingRoot looks it up when the application is
// created.
const char* g_loaderClassName = "navsys.fsm.loader";

// The pool that pushStack takes stack nodes from and popStack returns them to.
TNodePool<CBaseApp::CRootRef, 10>& rootRefs()
{
    return sharedNodePool<CBaseApp::CRootRef, 10>();
}

const char* nameOf(const CObject* object)
{
    return object ? object->getClassName() : "null";
}

const char* nameOf(const CClassInfo* info)
{
    return info ? info->getName() : "null";
}

// Begin and end lines of an operation.
class CLogScope {
public:
    // Logs "begin" on construction and "end" on destruction, with the word as the last format
    // argument. For example, deactivate's format with a = "CMapRoot" gives
    // "navsys::CBaseApp::deactivate(CMapRoot) begin".
    CLogScope(const char* format, const char* a, const char* b = nullptr)
        : format_(format), a_(a), b_(b)
    {
        log("begin");
    }
    ~CLogScope() { log("end"); }
    CLogScope(const CLogScope&) = delete;
    CLogScope& operator=(const CLogScope&) = delete;
    CLogScope(CLogScope&&) = delete;
    CLogScope& operator=(CLogScope&&) = delete;

private:
    void log(const char* what) const
    {
        // A null b_ picks the call with one fewer argument, so formats with two %s (a and the
        // word) get exactly two. nameOf never returns null, so a passed b always takes the first
        // branch.
        if (b_)
            se_log_info(format_, a_, b_, what);
        else
            se_log_info(format_, a_, what);
    }

    const char* format_;
    const char* a_;
    const char* b_;
};

void postChangeRootEvent(std::int32_t command, const CClassInfo* rootClass,
                         const TObjRef<CEvent>& event)
{
    // The command is only queued here; handle later routes it to runRootCommand on the thread that
    // drains mainEQ.
    mainEQ.post(TObjRef<CEvent>(new CChangeRoot(command, rootClass, event)));
}

TObjRef<CEvent> newMouseEvent(std::int32_t kind, float x, float y)
{
    TObjRef<CMouseEvent> mouse(new CMouseEvent);
    mouse->set(kind, x, y);
    return TObjRef<CEvent>(mouse);
}

}  // namespace

// A pass of the application over its roots (see the header). Root commands
// queued during it run when the outermost pass ends, unless it ends by an
// exception.
class CBaseApp::CRootPass {
public:
    // Records how many exceptions are in flight so the destructor can tell whether it runs because
    // an exception left the pass.
    explicit CRootPass(CBaseApp& app) : app_(app), exceptions_(std::uncaught_exceptions())
    {
        ++app_.m_nPasses;
    }
    // noexcept(false) lets exceptions thrown from pending root commands leave the destructor;
    // under the default noexcept they would terminate the program.
    ~CRootPass() noexcept(false)
    {
        // Only the outermost pass runs the queue. When the pass ends by a new exception, the
        // commands stay queued until a later outermost pass ends normally.
        if (--app_.m_nPasses == 0 && std::uncaught_exceptions() == exceptions_)
            app_.runPendingRootCommands();
    }
    CRootPass(const CRootPass&) = delete;
    CRootPass& operator=(const CRootPass&) = delete;
    CRootPass(CRootPass&&) = delete;
    CRootPass& operator=(CRootPass&&) = delete;

private:
    CBaseApp& app_;
    int exceptions_;
};

CBaseApp::CBaseApp()
    : m_nStatus(0), m_bSkipStartup(false), m_hWnd(0), m_bDispatchStack(false), m_nPasses(0)
{
}

CBaseApp::~CBaseApp()
{
    // Returns every stack node to the pool; m_Root releases its own reference when it is
    // destroyed.
    while (popStack().isValid()) {
    }
}

// Base defaults do nothing. The button adders report false, meaning no button was added.
void CBaseApp::onClose() {}

void CBaseApp::onResize(const TRect&) {}

bool CBaseApp::addCustomButton(const SCustomButton&)
{
    return false;
}

bool CBaseApp::addSimpleCustomButton(const CString&, const CString&)
{
    return false;
}

void CBaseApp::removeCustomButton(const CString&) {}

// ---- start-up and teardown ------------------------------------------------------

void CBaseApp::Create()
{
    // Each resource step is skipped when no resources are registered, but the log lines and the
    // plugin listing always run.
    CAppResources* resources = g_resources.load();
    if (resources)
        resources->openProfile("settings.db");
    se_log_info("CBaseApp::Create CProfile::Init done");
    if (resources)
        resources->openStrings("strres.db");
    se_log_info("CBaseApp::Create CStrResMgr::Init done");
    if (resources)
        resources->openImages("imgres.db");
    se_log_info("CBaseApp::Create CImgResMgr done");
    CPluginMgr::instance().initList(CFilePath("plugins"));
    se_log_info("CBaseApp::Create CPluginMgr.initList done");
}

void CBaseApp::Create(const char* name, const TRect& screen, std::uint32_t window,
                      bool skipStartup)
{
    // A second Create changes nothing, not even the screen rectangle or window handle.
    if (g_app.isValid())
        return;
    se_log_info("CBaseApp::Create(%s)", name ? name : "null");
    const TObjRef<CObject> object(BuildByName(name));
    se_log_info("CBaseApp::Create BuildByName done");
    // Empty when the name is unknown or the built object is not a CBaseApp; nothing is then
    // registered, but the text variant below is still chosen.
    const TObjRef<CBaseApp> app(object);
    if (app.isValid()) {
        g_app = app;
        // A raw pointer for the status word's readers; g_app keeps the object alive until Destroy
        // clears both.
        g_appForThreads.store(app.get());
        app->m_Rect = screen;
        app->m_bSkipStartup = skipStartup;
        app->m_hWnd = window;
        const CClassInfo* const classes[] = {
            CMouseEvent::classInfo(), CKbdEvent::classInfo(),   CCloseAppEvent::classInfo(),
            CShowAppEvent::classInfo(), CChangeRoot::classInfo(), CFinit::classInfo(),
            CScreenSize::classInfo(),
        };
        // 7 is the number of entries in classes.
        mainEQ.installHandler(TObjRef<CEventHandler>(app), 7, classes);
        se_log_info("CBaseApp::Create mainEQ.installHandler done");
        // The file-open root is registered before init can run, so addRoot keeps it if init
        // registers another root of the same class.
        app->makeFileOpenRoot(screen);
        app->makeStartingRoot(screen);
        se_log_info("CBaseApp::Create make starting root done");
    }
    // With no window or application the size is (0, 0), and 0 > 0 is false, so "portrait" is
    // chosen. An 800 by 480 screen gives "landscape".
    const TPoint<float> size = getScreenSize();
    if (CAppResources* resources = g_resources.load())
        resources->setTextVariant(size.x > size.y ? "landscape" : "portrait");
}

void CBaseApp::makeFileOpenRoot(const TRect& screen)
{
    const TObjRef<CRootFrame> root(BuildByName("navsys.file_open.root"));
    // An unregistered class name means the application has no file-open root, and changeRoot to
    // its class does nothing.
    if (!root.isValid())
        return;
    root->setRect(screen);
    root->setDrawer(TObjRef<CFrameDrawer>(BuildByName("navsys.drawer.fillcontrol")));
    root->setFSM(TObjRef<CFrameFSM>(CFSM::createByClass(findClassInfo("navsys.fsm.file_open"))));
    addRoot(root);
}

void CBaseApp::makeStartingRoot(const TRect& screen)
{
    // Root commands requested directly while the first root is activated are queued until this
    // pass ends.
    CRootPass pass(*this);
    const CClassInfo* loader = findClassInfo(g_loaderClassName);
    // With a usable loader class, the loader machine's root runs first and init waits for a CFinit
    // event (finishStartup). Otherwise init builds the interface at once.
    if (loader && loader->derivesFrom(CFrameFSM::classInfo())) {
        m_Root = TObjRef<CRootFrame>(new CRootFrame);
        m_Root->setRect(screen);
        m_Root->setFSM(TObjRef<CFrameFSM>(CFSM::createByClass(loader)));
        m_Root->setDrawer(TObjRef<CFrameDrawer>(BuildByName("navsys.drawer.fillcontrol")));
    } else {
        m_Root = init();
    }
    if (!m_Root.isValid()) {
        se_log_err("navsys::CBaseApp::Create(): the application made no starting root");
        return;
    }
    const TObjRef<CRootFrame> root = m_Root;
    // Activation is posted and dispatched at once, inside the pass opened above.
    root->postEvent(CActivateRoot::instance());
    dispatchRoot(root);
}

void CBaseApp::Destroy()
{
    // The local reference keeps the application alive after g_app is reset below.
    const TObjRef<CBaseApp> app = g_app;
    if (!app.isValid())
        return;
    // Teardown order: drop the current root, release the registered roots, return stack nodes to
    // the pool, then clear the queue and its handlers.
    app->m_Root.reset();
    app->releaseRoots();
    while (app->popStack().isValid()) {
    }
    // Also drops every handler entry, the application's among them.
    mainEQ.clear();
    if (CAppResources* resources = g_resources.load()) {
        resources->freeTexts();
        resources->saveProfile();
    }
    // Cleared before g_app so that status readers stop reaching the object before its last owning
    // reference can go.
    g_appForThreads.store(nullptr);
    g_app.reset();
}

void CBaseApp::setLoaderClassName(const char* name)
{
    if (name)
        g_loaderClassName = name;
}

const char* CBaseApp::getLoaderClassName()
{
    return g_loaderClassName;
}

TObjRef<CBaseApp> CBaseApp::getApp()
{
    return g_app;
}

void CBaseApp::setWindow(CAppWindow* window)
{
    g_window.store(window);
}

void CBaseApp::setResources(CAppResources* resources)
{
    g_resources.store(resources);
}

void CBaseApp::setApiEventSink(ApiEventSink sink)
{
    g_apiEventSink.store(sink);
}

// ---- initialisation signal ------------------------------------------------------------

void CBaseApp::CreateInitializationEvent()
{
    // Must run before any thread waits: without the event, waits return at once and setting does
    // nothing.
    g_initEvent = TRefPtr<CSysEvent>(CSysEvent::create(true, false));
}

void CBaseApp::WaitForInitialization()
{
    se_log_info("CBaseApp::WaitForInitialization()");
    // Copied so the event stays referenced for the whole wait.
    const TRefPtr<CSysEvent> event = g_initEvent;
    if (event.isValid())
        event->wait();
    se_log_info("CBaseApp::WaitForInitialization() complete");
}

bool CBaseApp::WaitForInitialization(std::uint32_t timeoutMs)
{
    se_log_info("CBaseApp::WaitForInitialization(%d)", int(timeoutMs));
    const TRefPtr<CSysEvent> event = g_initEvent;
    const bool signalled = event.isValid() && event->wait(timeoutMs);
    se_log_info("CBaseApp::WaitForInitialization(%d): %d", int(timeoutMs), signalled ? 1 : 0);
    return signalled;
}

void CBaseApp::SetInitializationComplete()
{
    se_log_info("CBaseApp::SetInitializationComplete()");
    const TRefPtr<CSysEvent> event = g_initEvent;
    if (event.isValid())
        event->set();
    se_log_info("CBaseApp::SetInitializationComplete() done");
}

// ---- status word ------------------------------------------------------------------------

void CBaseApp::setStatus(std::uint32_t mask, bool on)
{
    CBaseApp* app = g_appForThreads.load();
    if (!app)
        return;
    CCriticalSectionLock lock(app->m_Lock);
    // Bits in mask take on, and all other bits are kept. With status 0101 and mask 0110: on gives
    // 0110 | 0001 = 0111, and off gives 0001.
    app->m_nStatus = (on ? mask : 0) | (app->m_nStatus & ~mask);
}

std::uint32_t CBaseApp::getStatus()
{
    CBaseApp* app = g_appForThreads.load();
    if (!app)
        return 0;
    CCriticalSectionLock lock(app->m_Lock);
    return app->m_nStatus;
}

// ---- main queue ---------------------------------------------------------------------------

void CBaseApp::postEvent(const TObjRef<CEvent>& event)
{
    // Posting only; the event is handled later when mainEQ is drained.
    mainEQ.post(event);
}

void CBaseApp::installHandler(const TObjRef<CEventHandler>& handler, int count,
                              const CClassInfo* const* classes)
{
    mainEQ.installHandler(handler, count, classes);
}

void CBaseApp::removeHandler(const TObjRef<CEventHandler>& handler, int count,
                             const CClassInfo* const* classes)
{
    mainEQ.removeHandler(handler, count, classes);
}

void CBaseApp::postCloseApp()
{
    mainEQ.post(TObjRef<CEvent>(new CCloseAppEvent));
}

void CBaseApp::postChangeRoot(const CClassInfo* rootClass, const TObjRef<CEvent>& event)
{
    postChangeRootEvent(CChangeRoot::cmdChange, rootClass, event);
}

void CBaseApp::postEnterRoot(const CClassInfo* rootClass, const TObjRef<CEvent>& event)
{
    postChangeRootEvent(CChangeRoot::cmdEnter, rootClass, event);
}

void CBaseApp::postLeaveRoot(const TObjRef<CEvent>& event)
{
    postChangeRootEvent(CChangeRoot::cmdLeave, nullptr, event);
}

void CBaseApp::postUnwindRoot(const TObjRef<CEvent>& event)
{
    postChangeRootEvent(CChangeRoot::cmdUnwind, nullptr, event);
}

// ---- input ----------------------------------------------------------------------------------

void CBaseApp::sendMouseDown(float x, float y)
{
    const TObjRef<CBaseApp> app = g_app;
    // Down and up are handled synchronously through handle's mouse branch, under a pass.
    if (app.isValid())
        app->handle(newMouseEvent(CMouseEvent::kindDown, x, y));
}

void CBaseApp::sendMouseUp(float x, float y)
{
    const TObjRef<CBaseApp> app = g_app;
    if (app.isValid())
        app->handle(newMouseEvent(CMouseEvent::kindUp, x, y));
}

void CBaseApp::postMouseMove(float x, float y)
{
    // Moves are queued, so they reach the root in order with other posted events.
    mainEQ.post(newMouseEvent(CMouseEvent::kindMove, x, y));
}

void CBaseApp::postKey(std::int32_t action, std::int32_t kind, std::int32_t code)
{
    TObjRef<CKbdEvent> key(new CKbdEvent);
    // set takes kind before action, which is the reverse of this method's parameter order.
    key->set(kind, action, code);
    mainEQ.post(TObjRef<CEvent>(key));
}

// ---- main window --------------------------------------------------------------------------

void CBaseApp::SetNeedsDisplay()
{
    if (CAppWindow* window = g_window.load())
        window->invalidateAll();
}

void CBaseApp::SetNeedsDisplay(const TRect& rect)
{
    // Written with negation so that a NaN width or height is also ignored.
    if (!(rect.width > 0) || !(rect.height > 0))
        return;
    if (CAppWindow* window = g_window.load())
        window->invalidate(rect);
}

void CBaseApp::CloseMainWindow(std::uint32_t window)
{
    if (CAppWindow* w = g_window.load())
        w->closeMainWindow(window);
}

void CBaseApp::ShowMainWindow(std::uint32_t window, bool show)
{
    if (CAppWindow* w = g_window.load())
        w->showMainWindow(window, show);
}

void CBaseApp::SetScreenDiagonal(float inches)
{
    CAppWindow* window = g_window.load();
    TRect rect;
    // When the window refuses the diagonal or is missing, neither the application rectangle nor
    // the root changes.
    if (!window || !window->setScreenDiagonal(inches, rect))
        return;
    const TObjRef<CBaseApp> app = g_app;
    if (!app.isValid())
        return;
    app->m_Rect = rect;
    // A redraw is requested only when a current root took the new rectangle.
    if (app->m_Root.isValid()) {
        app->m_Root->setRect(rect);
        SetNeedsDisplay();
    }
}

bool CBaseApp::MakeScreenshot(double latitude, double longitude)
{
    CAppWindow* window = g_window.load();
    return window && window->makeScreenshot(latitude, longitude);
}

TPoint<float> CBaseApp::getScreenSize()
{
    CAppWindow* window = g_window.load();
    // Both a window and a created application are required; otherwise the size is (0, 0).
    return window && g_appForThreads.load() ? window->getScreenSize() : TPoint<float>();
}

void CBaseApp::notifyCustomButtonPressed(const CString& id)
{
    ApiEventSink sink = g_apiEventSink.load();
    if (id.isEmpty() || !sink)
        return;
    // The sink receives the type name and an object of the form {"buttonId": id}.
    Json::Value object(Json::objectValue);
    object["buttonId"] = id.c_str();
    sink("CustomButtonPressedEvent", object);
}

// ---- handling ------------------------------------------------------------------------------

void CBaseApp::handle(const TObjRef<CEvent>& event)
{
    // The first matching class decides the branch, and an event of none of these classes is only
    // logged.
    if (!event.isValid())
        return;
    const char* name = event->getClassName();
    se_log_info("navsys::CBaseApp::handle(%s) begin", name);
    if (event->isKindOf(CMouseEvent::classInfo())) {
        const TObjRef<CMouseEvent> mouse(event);
        const TObjRef<CRootFrame> root = m_Root;
        if (root.isValid()) {
            // Root commands that handlers request during the tap are queued until delivery ends.
            CRootPass pass(*this);
            root->dispatchMouse(mouse->getKind(), mouse->getPoint());
        }
    } else if (event->isKindOf(CKbdEvent::classInfo())) {
        // Keys are queued into the root and run on its next dispatch, for example from
        // dispatchRoots.
        if (m_Root.isValid())
            m_Root->postEvent(event);
    } else if (event->isKindOf(CChangeRoot::classInfo())) {
        // Runs now when no pass is active; otherwise it is queued behind earlier commands.
        runRootCommand(*TObjRef<CChangeRoot>(event));
    } else if (event->isKindOf(CCloseAppEvent::classInfo())) {
        // onClose runs before the window is asked to close.
        onClose();
        CloseMainWindow(m_hWnd);
    } else if (event->isKindOf(CShowAppEvent::classInfo())) {
        ShowMainWindow(m_hWnd, TObjRef<CShowAppEvent>(event)->isShow());
    } else if (event->isKindOf(CFinit::classInfo())) {
        finishStartup();
    } else if (event->isKindOf(CScreenSize::classInfo())) {
        SetScreenDiagonal(TObjRef<CScreenSize>(event)->getDiagonal());
    }
    se_log_info("navsys::CBaseApp::handle(%s) end", name);
}

void CBaseApp::finishStartup()
{
    CRootPass pass(*this);
    // Sent by the loader through CFinit. When init returns no root, the loader's root stays
    // current.
    const TObjRef<CRootFrame> root = init();
    if (!root.isValid()) {
        se_log_err("navsys::CBaseApp::handle(): init made no root, the current one stays");
        return;
    }
    // The previous root is replaced without a deactivation event.
    m_Root = root;
    root->postEvent(CActivateRoot::instance());
    dispatchRoot(root);
}

void CBaseApp::runRootCommand(const CChangeRoot& command)
{
    switch (command.getCommand()) {
    case CChangeRoot::cmdChange:
        changeRoot(command.getRootClass(), command.getEvent());
        break;
    case CChangeRoot::cmdEnter:
        enterRoot(command.getRootClass(), command.getEvent());
        break;
    case CChangeRoot::cmdLeave:
        leaveRoot(command.getEvent());
        break;
    case CChangeRoot::cmdUnwind:
        unwindRoot(command.getEvent());
        break;
    default:
        // Unknown command numbers are ignored.
        break;
    }
}

bool CBaseApp::deferRootCommand(std::int32_t command, const CClassInfo* rootClass,
                                const TObjRef<CEvent>& event)
{
    // Outside any pass the caller runs the command itself.
    if (m_nPasses == 0)
        return false;
    m_PendingRootCommands.push_back(TObjRef<CChangeRoot>(new CChangeRoot(command, rootClass, event)));
    return true;
}

void CBaseApp::runPendingRootCommands()
{
    // Running a command opens its own pass, whose end drains commands queued meanwhile. The front
    // is erased before running so that nested drain does not repeat it, and order stays first in,
    // first out.
    while (!m_PendingRootCommands.empty() && m_nPasses == 0) {
        const TObjRef<CChangeRoot> command = m_PendingRootCommands.front();
        m_PendingRootCommands.erase(m_PendingRootCommands.begin());
        runRootCommand(*command);
    }
}

void CBaseApp::dispatchRoot(const TObjRef<CRootFrame>& root)
{
    // Each dispatch counts as a pass, so handlers that request root changes get them queued.
    CRootPass pass(*this);
    root->dispatch();
}

// ---- roots -------------------------------------------------------------------------------------

void CBaseApp::addRoot(const TObjRef<CRootFrame>& root)
{
    // emplace keeps an existing entry, so m_RootOrder gets each class only once, in order of first
    // registration.
    if (root.isValid() && m_Roots.emplace(root->getClassInfo(), root).second)
        m_RootOrder.push_back(root->getClassInfo());
}

// In registration order: the map's order is that of class addresses, which
// changes from one link to the next.
void CBaseApp::releaseRoots()
{
    for (const CClassInfo* rootClass : m_RootOrder)
        m_Roots.erase(rootClass);
    m_RootOrder.clear();
}

TObjRef<CRootFrame> CBaseApp::findRoot(const CClassInfo* rootClass) const
{
    // The lookup uses the exact class pointer, so a root registered under a subclass is not found
    // by its base class.
    const auto found = m_Roots.find(rootClass);
    return found != m_Roots.end() ? found->second : TObjRef<CRootFrame>();
}

void CBaseApp::changeRoot(const CClassInfo* rootClass, const TObjRef<CEvent>& event)
{
    if (deferRootCommand(CChangeRoot::cmdChange, rootClass, event))
        return;
    CRootPass pass(*this);
    CLogScope log("navsys::CBaseApp::changeRoot(%s,%s) %s", nameOf(rootClass), nameOf(event.get()));
    // An unregistered class leaves the current root and the stack unchanged.
    const TObjRef<CRootFrame> target = findRoot(rootClass);
    if (!target.isValid())
        return;
    // The current root and then every covered root, top first, are deactivated and the stack is
    // emptied before the target is activated. A target that was already current is therefore
    // deactivated and activated again.
    if (m_Root.isValid())
        deactivate(m_Root);
    for (TObjRef<CRootFrame> covered = popStack(); covered.isValid(); covered = popStack())
        deactivate(covered);
    activate(target, event);
}

void CBaseApp::enterRoot(const CClassInfo* rootClass, const TObjRef<CEvent>& event)
{
    if (deferRootCommand(CChangeRoot::cmdEnter, rootClass, event))
        return;
    CRootPass pass(*this);
    CLogScope log("navsys::CBaseApp::enterRoot(%s,%s) %s", nameOf(rootClass), nameOf(event.get()));
    // Example: current A with an empty stack; enterRoot(B) suspends A, pushes it, and makes B
    // current. A later leaveRoot returns to A.
    const TObjRef<CRootFrame> target = findRoot(rootClass);
    if (!target.isValid())
        return;
    // With no current root there is nothing to cover.
    const TObjRef<CRootFrame> covered = m_Root;
    if (covered.isValid()) {
        covered->postEvent(CSuspendRootActivity::instance());
        dispatchRoot(covered);
        pushStack(covered);
    }
    activate(target, event);
}

void CBaseApp::leaveRoot(const TObjRef<CEvent>& event)
{
    if (deferRootCommand(CChangeRoot::cmdLeave, nullptr, event))
        return;
    CRootPass pass(*this);
    CLogScope log("navsys::CBaseApp::leaveRoot(%s) %s", nameOf(event.get()));
    // With an empty stack the current root stays and just receives the event. Otherwise the popped
    // root's resume and the event are dispatched together by deliverToCurrent.
    const TObjRef<CRootFrame> popped = popStack();
    if (popped.isValid()) {
        if (m_Root.isValid())
            deactivate(m_Root);
        m_Root = popped;
        popped->postEvent(CResumeRootActivity::instance());
    }
    deliverToCurrent(event);
}

void CBaseApp::unwindRoot(const TObjRef<CEvent>& event)
{
    if (deferRootCommand(CChangeRoot::cmdUnwind, nullptr, event))
        return;
    CRootPass pass(*this);
    CLogScope log("navsys::CBaseApp::unwindRoot(%s) %s", nameOf(event.get()));
    // Example: C is current over B, with A at the bottom. C is deactivated, B gets resume then
    // deactivate, and A becomes current with resume and the event.
    TObjRef<CRootFrame> below = popStack();
    if (!below.isValid()) {
        // Nothing to go back to: the current root stays active and gets the
        // event, as when leaving with an empty stack.
        deliverToCurrent(event);
        return;
    }
    if (m_Root.isValid())
        deactivate(m_Root);
    // The loop ends after the bottom root, because below is empty there.
    while (below.isValid()) {
        const TObjRef<CRootFrame> root = below;
        below = popStack();
        root->postEvent(CResumeRootActivity::instance());
        if (below.isValid()) {
            deactivate(root);
            continue;
        }
        m_Root = root;
        deliverToCurrent(event);
    }
}

void CBaseApp::deliverToCurrent(const TObjRef<CEvent>& event)
{
    // The copy keeps the root alive through dispatch even if a handler changes m_Root.
    const TObjRef<CRootFrame> root = m_Root;
    if (!root.isValid())
        return;
    // An empty event still dispatches, so events already queued, such as a resume, run.
    if (event.isValid())
        root->postEvent(event);
    dispatchRoot(root);
    SetNeedsDisplay();
}

void CBaseApp::activate(const TObjRef<CRootFrame>& root, const TObjRef<CEvent>& event)
{
    CLogScope log("navsys::CBaseApp::activate(%s,%s) %s", nameOf(root.get()), nameOf(event.get()));
    // Logs even for an empty root, then returns without changing anything.
    if (!root.isValid())
        return;
    m_Root = root;
    // The root takes the application's current rectangle before it sees activation.
    root->setRect(m_Rect);
    root->postEvent(CActivateRoot::instance());
    if (event.isValid())
        root->postEvent(event);
    dispatchRoot(root);
    SetNeedsDisplay();
}

void CBaseApp::deactivate(const TObjRef<CRootFrame>& root)
{
    CLogScope log("navsys::CBaseApp::deactivate(%s) %s", nameOf(root.get()));
    if (!root.isValid())
        return;
    // Deactivation is dispatched at once, so the root handles it before anything replaces it.
    root->postEvent(CDeactivateRoot::instance());
    dispatchRoot(root);
}

void CBaseApp::pushStack(const TObjRef<CRootFrame>& root)
{
    CLogScope log("navsys::CBaseApp::pushStack(%s) %s", nameOf(root.get()));
    CRootRef* node = rootRefs().allocate();
    *node = root;
    node->link = m_Root.link;
    // m_Root's own link is the stack head, so the new node becomes the top.
    m_Root.link = node;
}

TObjRef<CRootFrame> CBaseApp::popStack()
{
    se_log_info("navsys::CBaseApp::popStack() begin");
    CRootRef* top = m_Root.link;
    // An empty stack yields an empty reference.
    if (!top)
        return TObjRef<CRootFrame>();
    m_Root.link = top->link;
    // The reference is copied out before the node is returned to the pool, where it may be reused.
    TObjRef<CRootFrame> root = *top;
    rootRefs().free(top);
    se_log_info("navsys::CBaseApp::popStack() end(%s)", nameOf(root.get()));
    return root;
}

std::vector<TObjRef<CRootFrame>> CBaseApp::getStack() const
{
    std::vector<TObjRef<CRootFrame>> stack;
    // Top first; dispatchRoots walks it in reverse to go bottom first.
    for (const CRootRef* node = m_Root.link; node; node = node->link)
        stack.push_back(*node);
    return stack;
}

void CBaseApp::postToRoot(const TObjRef<CEvent>& event, bool deferred)
{
    const TObjRef<CRootFrame> root = m_Root;
    // With no root or no event nothing is posted. When deferred, the event waits for the root's
    // next dispatch.
    if (!root.isValid() || !event.isValid())
        return;
    root->postEvent(event);
    if (!deferred)
        dispatchRoot(root);
}

void CBaseApp::broadcast(const TObjRef<CEvent>& event, const CClassInfo* rootClass, bool deferred)
{
    // Set before the event check, so even an empty event decides whether the next dispatchRoots
    // walks the stack; a non-deferred call clears an earlier request.
    m_bDispatchStack = deferred;
    if (!event.isValid())
        return;
    CRootPass pass(*this);
    const std::vector<TObjRef<CRootFrame>> stack = getStack();
    // The current root receives a broadcast only when nothing is covered; otherwise covered roots
    // receive it, top first.
    if (stack.empty()) {
        const TObjRef<CRootFrame> root = m_Root;
        if (root.isValid() && (!rootClass || root->isKindOf(rootClass))) {
            root->postEvent(event);
            if (!deferred)
                dispatchRoot(root);
        }
        return;
    }
    for (const TObjRef<CRootFrame>& root : stack) {
        if (rootClass && !root->isKindOf(rootClass))
            continue;
        root->postEvent(event);
        if (deferred)
            continue;
        dispatchRoot(root);
        // Dispatching stops at the first root that marks the event handled. A deferred broadcast
        // posts to every matching root because none is dispatched here.
        if (event->testFlags(CEvent::FLAG_HANDLED))
            break;
    }
}

void CBaseApp::sendToRoot(const TObjRef<CEvent>& event, const CClassInfo* rootClass)
{
    // The root found may be covered or unused rather than current.
    const TObjRef<CRootFrame> root = findRoot(rootClass);
    if (!root.isValid() || !event.isValid())
        return;
    root->postEvent(event);
    dispatchRoot(root);
}

const char* CBaseApp::currentRootName() const
{
    return m_Root.isValid() ? m_Root->getClassName() : "";
}

void CBaseApp::dispatchRoots()
{
    CRootPass pass(*this);
    // Usually only the current root runs. After a deferred broadcast the covered roots run bottom
    // first instead, and the current root is not dispatched in that cycle.
    if (!m_bDispatchStack) {
        const TObjRef<CRootFrame> root = m_Root;
        if (root.isValid())
            dispatchRoot(root);
        return;
    }
    const std::vector<TObjRef<CRootFrame>> stack = getStack();
    for (auto root = stack.rbegin(); root != stack.rend(); ++root)
        dispatchRoot(*root);
    m_bDispatchStack = false;
}

void CBaseApp::draw(const TRect&, CGraphContext* context)
{
    const TObjRef<CRootFrame> root = m_Root;
    se_log_info("navsys::CBaseApp::draw()  m_Root is %s", root.isValid() ? root->getClassName() : "nil");
    // Only the current root is drawn; covered roots are not.
    if (root.isValid())
        root->draw(context);
}

bool CBaseApp::resize(const TRect& rect)
{
    m_Rect = rect;
    // Only the current root takes the new rectangle here; a root gets m_Rect again when activate
    // runs for it.
    if (m_Root.isValid())
        m_Root->setRect(m_Rect);
    onResize(rect);
    SetNeedsDisplay();
    return true;
}

// ---- program-wide forms ------------------------------------------------------------------------

void postRootEvent(const TObjRef<CEvent>& event, bool deferred)
{
    const TObjRef<CBaseApp> app = CBaseApp::getApp();
    if (app.isValid())
        app->postToRoot(event, deferred);
}

void postAppEvent(const TObjRef<CEvent>& event, const CClassInfo* rootClass, bool deferred)
{
    const TObjRef<CBaseApp> app = CBaseApp::getApp();
    if (app.isValid())
        app->broadcast(event, rootClass, deferred);
}

void sendRootEvent(const TObjRef<CEvent>& event, const CClassInfo* rootClass)
{
    const TObjRef<CBaseApp> app = CBaseApp::getApp();
    if (app.isValid())
        app->sendToRoot(event, rootClass);
}

}  // namespace navsys
