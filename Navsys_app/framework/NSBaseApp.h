#pragma once
// The application object: start-up resources, input, the current root frame
// with its stack of covered roots, the root commands screens ask for, the
// status word and the initialisation-complete signal; and the process-wide
// main event queue mainEQ.
//
// Roots: m_Root is the current root; its link is the top of the stack of
// covered roots (m_Root, link, link ... walks down to the bottom root).
// m_Roots holds at most one registered root per exact class.
// Passes: every dispatch of a root's queue that the application runs, a
// tap's delivery and each root command is a pass. A root command that
// arrives during a pass (from a handler) is queued and carried out, in
// order, when the outermost pass ends, so no root list is changed while it
// is being walked and no root is released while its queue is being
// dispatched.
// Threads: handle, the root commands, dispatchRoots and draw run on the main
// drawing thread under its lock (the window thread's stylus entry points
// hold that lock too). Any thread may post to mainEQ or to a root and call
// SetNeedsDisplay. m_Lock guards m_nStatus and nothing else. The
// initialisation event is made before other threads exist and only set
// afterwards.

#include "NSAppServices.h"
#include "NSCriticalSection.h"
#include "NSEventQueue.h"
#include "NSRootFrame.h"
#include "NSString.h"

#include <cstdint>
#include <map>
#include <vector>

namespace Json {
class Value;
}

namespace navsys {

class CChangeRoot;
class CGraphContext;

// The main event queue: the application, the custom-button bar, the clock
// panel and the route-restore question handle events posted here.
extern CEventQueue mainEQ;

// What an API client gave for one custom button on the screen.
struct SCustomButton {
    CString text;
    CString id;
    CString insertBefore;  // the id of the button it goes before; empty: at the end
    std::int32_t style = 0;
    SColor colors[6];
    float numbers[4] = {0, 0, 0, 0};
    std::int32_t integers[2] = {0, 0};
    TRect bounds;
};

class CBaseApp : public CEventHandler {
    NS_DECLARE_CLASS(CBaseApp)

    // A root on the stack: the reference and the next lower element.
    class CRootRef : public TObjRef<CRootFrame> {
    public:
        CRootRef() = default;
        ~CRootRef() = default;
        CRootRef(const CRootRef&) = delete;
        CRootRef& operator=(const CRootRef&) = delete;
        CRootRef(CRootRef&&) = delete;
        CRootRef& operator=(CRootRef&&) = delete;
        // Assigning a root keeps the link.
        using TObjRef<CRootFrame>::operator=;

        CRootRef* link = nullptr;
        CRootRef* poolLink = nullptr;

        void clear()
        {
            reset();
            link = nullptr;
        }
    };

    // Status bit set while the guidance engine's runtime failed to boot.
    static constexpr std::uint32_t statusGuidanceDegraded = 8;

    CBaseApp();
    ~CBaseApp() override;
    CBaseApp(const CBaseApp&) = delete;
    CBaseApp& operator=(const CBaseApp&) = delete;
    CBaseApp(CBaseApp&&) = delete;
    CBaseApp& operator=(CBaseApp&&) = delete;

    // ---- overridden by the concrete application ----
    void handle(const TObjRef<CEvent>& event) override;
    // Builds the user interface, registers its roots and returns the first.
    virtual TObjRef<CRootFrame> init() = 0;
    // Stop services and save data before the window closes.
    virtual void onClose();
    virtual void onResize(const TRect& rect);
    virtual bool addCustomButton(const SCustomButton& button);
    virtual bool addSimpleCustomButton(const CString& text, const CString& id);
    virtual void removeCustomButton(const CString& id);

    // ---- start-up and teardown ----
    // Opens "settings.db", "strres.db", "imgres.db" and lists "plugins".
    static void Create();
    // Builds the application object of the registered class `name` once;
    // later calls change nothing.
    static void Create(const char* name, const TRect& screen, std::uint32_t window,
                       bool skipStartup);
    // Undoes Create; only while no other thread uses the application.
    static void Destroy();
    // The start-up machine's class name, kept as the pointer given (a text
    // that lives as long as the program); null keeps the current one.
    static void setLoaderClassName(const char* name);
    static const char* getLoaderClassName();
    // The application object; empty before Create.
    static TObjRef<CBaseApp> getApp();

    static void setWindow(CAppWindow* window);
    static void setResources(CAppResources* resources);
    using ApiEventSink = void (*)(const char* type, const Json::Value& object);
    static void setApiEventSink(ApiEventSink sink);

    // ---- initialisation signal (manual reset, never reset) ----
    static void CreateInitializationEvent();
    // Returns at once when no event was made.
    static void WaitForInitialization();
    // False on time-out or when no event was made.
    static bool WaitForInitialization(std::uint32_t timeoutMs);
    static void SetInitializationComplete();

    // ---- status word (any thread; nothing without an application) ----
    static void setStatus(std::uint32_t mask, bool on);
    static std::uint32_t getStatus();

    // ---- main queue (any thread) ----
    static void postEvent(const TObjRef<CEvent>& event);
    static void installHandler(const TObjRef<CEventHandler>& handler, int count,
                               const CClassInfo* const* classes);
    static void removeHandler(const TObjRef<CEventHandler>& handler, int count = 0,
                              const CClassInfo* const* classes = nullptr);
    static void postCloseApp();
    static void postChangeRoot(const CClassInfo* rootClass, const TObjRef<CEvent>& event);
    static void postEnterRoot(const CClassInfo* rootClass, const TObjRef<CEvent>& event);
    static void postLeaveRoot(const TObjRef<CEvent>& event);
    static void postUnwindRoot(const TObjRef<CEvent>& event);

    // ---- input, in drawing units, under the main drawing thread's lock ----
    // Down and up are handled at once; moves and keys are posted.
    static void sendMouseDown(float x, float y);
    static void sendMouseUp(float x, float y);
    static void postMouseMove(float x, float y);
    static void postKey(std::int32_t action, std::int32_t kind, std::int32_t code);

    // ---- main window (through the registered CAppWindow) ----
    static void SetNeedsDisplay();
    // A rectangle with a width or height of 0 or less is ignored.
    static void SetNeedsDisplay(const TRect& rect);
    static void CloseMainWindow(std::uint32_t window);
    static void ShowMainWindow(std::uint32_t window, bool show);
    static void SetScreenDiagonal(float inches);
    static bool MakeScreenshot(double latitude, double longitude);
    // The application screen in pixels; (0, 0) without a window.
    static TPoint<float> getScreenSize();

    // Reports a tap on a custom button to polling API clients; an empty id
    // reports nothing.
    static void notifyCustomButtonPressed(const CString& id);

    // ---- roots ----
    // The first root of a class stays registered.
    void addRoot(const TObjRef<CRootFrame>& root);
    // The registered root of exactly that class.
    TObjRef<CRootFrame> findRoot(const CClassInfo* rootClass) const;
    void changeRoot(const CClassInfo* rootClass, const TObjRef<CEvent>& event);
    void enterRoot(const CClassInfo* rootClass, const TObjRef<CEvent>& event);
    void leaveRoot(const TObjRef<CEvent>& event);
    void unwindRoot(const TObjRef<CEvent>& event);
    void activate(const TObjRef<CRootFrame>& root, const TObjRef<CEvent>& event);
    void deactivate(const TObjRef<CRootFrame>& root);
    void pushStack(const TObjRef<CRootFrame>& root);
    TObjRef<CRootFrame> popStack();
    // Posts into the current root and, unless deferred, dispatches it.
    void postToRoot(const TObjRef<CEvent>& event, bool deferred);
    // See the class comment: covered roots (or the current one when none is
    // covered) of the class, or of any class for null.
    void broadcast(const TObjRef<CEvent>& event, const CClassInfo* rootClass, bool deferred);
    // Posts into the registered root of exactly that class and dispatches it.
    void sendToRoot(const TObjRef<CEvent>& event, const CClassInfo* rootClass);
    const char* currentRootName() const;
    // The root step of the main drawing thread's cycle.
    void dispatchRoots();
    // Draws the current root; rect is the area being redrawn (clip set).
    void draw(const TRect& rect, CGraphContext* context);
    bool resize(const TRect& rect);

    TObjRef<CRootFrame> getRoot() const { return m_Root; }
    // The covered roots from the top of the stack down.
    std::vector<TObjRef<CRootFrame>> getStack() const;
    const TRect& getRect() const { return m_Rect; }
    bool isSkipStartup() const { return m_bSkipStartup; }
    std::uint32_t getWindow() const { return m_hWnd; }

private:
    class CRootPass;

    void makeStartingRoot(const TRect& screen);
    void makeFileOpenRoot(const TRect& screen);
    void runRootCommand(const CChangeRoot& command);
    // Queues the command when a pass runs; true when it did.
    bool deferRootCommand(std::int32_t command, const CClassInfo* rootClass,
                          const TObjRef<CEvent>& event);
    void runPendingRootCommands();
    void dispatchRoot(const TObjRef<CRootFrame>& root);
    // Posts the event (when set) into the current root, dispatches it and
    // asks for a redraw.
    void deliverToCurrent(const TObjRef<CEvent>& event);
    void finishStartup();
    void releaseRoots();

    std::uint32_t m_nStatus;
    CCriticalSection m_Lock;
    TRect m_Rect;
    bool m_bSkipStartup;
    std::map<const CClassInfo*, TObjRef<CRootFrame>> m_Roots;
    std::vector<const CClassInfo*> m_RootOrder;
    CRootRef m_Root;
    std::uint32_t m_hWnd;
    bool m_bDispatchStack;
    int m_nPasses;
    std::vector<TObjRef<CChangeRoot>> m_PendingRootCommands;
};

// Program-wide forms of postToRoot, broadcast and sendToRoot; nothing
// without an application.
void postRootEvent(const TObjRef<CEvent>& event, bool deferred);
void postAppEvent(const TObjRef<CEvent>& event, const CClassInfo* rootClass, bool deferred);
void sendRootEvent(const TObjRef<CEvent>& event, const CClassInfo* rootClass);

}  // namespace navsys
