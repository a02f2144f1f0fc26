#pragma once
// CMainThread: the body of "MainThread", which runs the user interface apart
// from the window's message pump. Each cycle, under the UI lock, it
// dispatches the main event queue and the application's root frames, redraws
// what became dirty since the last redraw, and then pauses 40 ms on its wake
// event.
//
// A redraw takes the dirty region (a shared copy, then clears it), lets the
// application draw each of its rectangles into the screen context's back
// buffer, clipped to that rectangle (SDrawApp), and copies each rectangle
// from the back buffer to the window (SUpdateScreen). Any thread may mark an
// area dirty; while a full redraw is pending further requests are dropped.
//
// Locks: the UI lock guards all UI work (dispatch, drawing, stylus input) on
// this thread and on the window thread; the region lock guards only the
// dirty region and the full-redraw flag. Order: the UI lock, then the region
// lock; invalidation takes the region lock alone. The window, screen
// context, source context and main queue are set once, before the thread
// starts; the application is set and read under the UI lock.
// States: running until stop() (the thread's stop hook) sets the stop flag
// and wakes the pause; the loop then ends after its current cycle.

#include "NSCriticalSection.h"
#include "NSGraphContext.h"
#include "NSRegion.h"
#include "NSThreadProc.h"

#include <atomic>

namespace wince {
struct Window;
struct Device_context;
}  // namespace wince

namespace navsys {

class CEventQueue;

// What the drawing thread asks of the application object.
class IMainThreadApp : public virtual CRefCounter {
public:
    // Dispatches the current root frame's queue, or every stacked root's
    // when the application asked for that.
    virtual void dispatchRoots() = 0;
    // Draws the current root frame into the context for the rectangle
    // (units); the context's clip is already that rectangle.
    virtual void draw(const TRect& rect, CGraphContext& context) = 0;
    // Stylus press and release are handled at once; a move and a key are
    // posted on the main queue. Points in units.
    virtual void mouseDown(float x, float y) = 0;
    virtual void mouseUp(float x, float y) = 0;
    virtual void mouseMove(float x, float y) = 0;
    virtual void keyEvent(int a, int b, int c) = 0;
};

// Draws the application for one dirty rectangle.
struct SDrawApp : CRegion::IAction {
    CGraphContext* context = nullptr;         // set only during a redraw
    TRefPtr<IMainThreadApp> application;      // held only during a redraw
    bool apply(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;
};

// Copies one dirty rectangle from the back buffer to the window.
struct SUpdateScreen : CRegion::IAction {
    wince::Device_context* destination = nullptr;   // the window's, during a redraw
    wince::Device_context* source = nullptr;        // the back buffer's, during a redraw
    bool apply(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;
};

class CMainThread : public CThreadProc {
public:
    static constexpr uint32_t pauseMs = 40;

    CMainThread();
    ~CMainThread() override;

    void setWindow(wince::Window* window) { m_window = window; }
    void setScreenContext(const TRefPtr<CGraphContext>& context);
    void setSourceDc(wince::Device_context* dc) { m_sourceDc = dc; }
    void setMainQueue(CEventQueue* queue) { m_mainQueue = queue; }
    void setApplication(const TRefPtr<IMainThreadApp>& application);

    int run() override;
    // Ends the loop after its current cycle.
    void stop() override;
    // One cycle without the pause: dispatch, then redraw when dirty.
    void runCycle();

    // Any thread: marks the rectangle (units) dirty, rounded outwards to
    // whole pixels and cut to the surface.
    void invalidate(const TRect& rect);
    // Any thread: marks the whole surface dirty.
    void invalidateAll();

    // Window thread, stylus input in device pixels. Press and release are
    // handled at once and redrawn before they return; a move is posted.
    void mouseDown(float x, float y);
    void mouseUp(float x, float y);
    void mouseMove(float x, float y);
    void keyEvent(int a, int b, int c);

    // Redraws when something is dirty; the UI lock is taken.
    void drawIfNeeded();
    // One redraw into the window's device context; the UI lock is held.
    void draw(wince::Device_context* dc);
    virtual void beginDraw(wince::Device_context* dc);
    virtual void endDraw(wince::Device_context* dc);

    CCriticalSection& uiLock() { return m_uiLock; }
    // A private copy of the dirty region, and the full-redraw flag, as they
    // are now.
    CRegion dirtyRegion() const;
    bool fullRedrawPending() const;

private:
    // Under the UI lock: the point in units to the application, then the
    // redraw a press or release asks for.
    void stylus(float x, float y, void (IMainThreadApp::*handler)(float, float), bool redraw);

    std::atomic<bool> m_stop{false};
    CCriticalSection m_uiLock;
    CRegion m_dirty;
    mutable CCriticalSection m_regionLock;
    bool m_fullRedraw = false;
    TRefPtr<CSysEvent> m_wake;
    SDrawApp m_drawApp;
    SUpdateScreen m_updateScreen;
    wince::Window* m_window = nullptr;
    TRefPtr<CGraphContext> m_context;
    wince::Device_context* m_sourceDc = nullptr;
    CEventQueue* m_mainQueue = nullptr;
    TRefPtr<IMainThreadApp> m_application;
};

}  // namespace navsys
