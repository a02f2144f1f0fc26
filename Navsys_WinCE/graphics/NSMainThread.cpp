/*
 * Drives the UI thread: run() repeats runCycle() and a wait of up to pauseMs on the wake event
 * until stop() sets the flag. Invalidation gathers device-pixel rectangles in m_dirty under the
 * region lock; draw() takes that region, has the application paint each rectangle through
 * SDrawApp, then blits the same rectangles through SUpdateScreen.
 */
#include "NSMainThread.h"

#include "NSEventQueue.h"
#include "navcore_log.h"
#include "wince/wince_gdi.h"

#include <algorithm>

namespace navsys {

// Region rectangles are in device pixels; both corners go back to units and are re-sorted, since
// the mapping may reverse an axis. Answering true lets the walk reach every rectangle.
bool SDrawApp::apply(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    const TPoint<float> a = context->fromDevice(float(x0), float(y0));
    const TPoint<float> b = context->fromDevice(float(x1), float(y1));
    const TRect rect(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
    context->setClipRect(rect);
    application->draw(rect, *context);
    return true;
}

// Width and height come from the exclusive edges: (10, 20)-(50, 60) copies 40 x 40 at the same
// place in both contexts.
bool SUpdateScreen::apply(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    wince::bit_blt(destination, x0, y0, x1 - x0, y1 - y0, source, x0, y0, wince::srccopy);
    return true;
}

CMainThread::CMainThread() : m_wake(CSysEvent::create(false, false)) {}

CMainThread::~CMainThread() = default;

void CMainThread::setScreenContext(const TRefPtr<CGraphContext>& context)
{
    CCriticalSectionLock lock(m_regionLock);
    m_context = context;
}

void CMainThread::setApplication(const TRefPtr<IMainThreadApp>& application)
{
    CCriticalSectionLock lock(m_uiLock);
    m_application = application;
}

int CMainThread::run()
{
    se_log_info("CMainThread::run()");
    while (!m_stop.load()) {
        runCycle();
        m_wake->wait(pauseMs);
    }
    se_log_info("CMainThread::run() Ok");
    return 0;
}

// The flag is stored before the event is set, so the woken loop exits at its test.
void CMainThread::stop()
{
    m_stop.store(true);
    m_wake->set();
}

void CMainThread::runCycle()
{
    CCriticalSectionLock lock(m_uiLock);
    if (m_mainQueue)
        m_mainQueue->dispatch();
    if (m_application.isValid())
        m_application->dispatchRoots();
    drawIfNeeded();
}

void CMainThread::invalidate(const TRect& rect)
{
    CCriticalSectionLock lock(m_regionLock);
    // A pending full redraw already covers every pixel, and without a context nothing can be
    // mapped to device pixels.
    if (m_fullRedraw || !m_context.isValid())
        return;
    const TPoint<float> a = m_context->toDevice(rect.x, rect.y);
    const TPoint<float> b = m_context->toDevice(rect.x + rect.width, rect.y + rect.height);
    // Outwards to whole pixels, so anti-aliased edges are redrawn too.
    const int32_t x0 = int32_t(double(std::min(a.x, b.x)) - 0.5);
    const int32_t y0 = int32_t(double(std::min(a.y, b.y)) - 0.5);
    const int32_t x1 = int32_t(double(std::max(a.x, b.x)) + 0.5);
    const int32_t y1 = int32_t(double(std::max(a.y, b.y)) + 0.5);
    // Example: device corners 10.3 and 20.8 give x0 9 and x1 21. A rectangle that, after capping,
    // spans the whole surface in both sizes replaces the region and sets the full-redraw flag, so
    // later requests are dropped until draw().
    CRegion::SRect dirty{std::max(x0, 0), std::max(y0, 0), x1 - x0, y1 - y0};
    const TPoint<float> surface = m_context->getSize();
    if (surface.x < float(dirty.width))
        dirty.width = int32_t(surface.x);
    if (surface.y < float(dirty.height))
        dirty.height = int32_t(surface.y);
    if (surface.x == float(dirty.width) && surface.y == float(dirty.height)) {
        m_dirty = dirty;
        m_fullRedraw = true;
    } else {
        m_dirty.unite(dirty);
    }
}

void CMainThread::invalidateAll()
{
    CCriticalSectionLock lock(m_regionLock);
    if (!m_context.isValid())
        return;
    const TPoint<float> surface = m_context->getSize();
    m_dirty = CRegion::SRect{0, 0, int32_t(surface.x), int32_t(surface.y)};
    m_fullRedraw = true;
}

void CMainThread::mouseDown(float x, float y) { stylus(x, y, &IMainThreadApp::mouseDown, true); }

void CMainThread::mouseUp(float x, float y) { stylus(x, y, &IMainThreadApp::mouseUp, true); }

void CMainThread::mouseMove(float x, float y) { stylus(x, y, &IMainThreadApp::mouseMove, false); }

void CMainThread::stylus(float x, float y, void (IMainThreadApp::*handler)(float, float), bool redraw)
{
    CCriticalSectionLock lock(m_uiLock);
    if (!m_context.isValid())
        return;
    const TPoint<float> p = m_context->fromDevice(x, y);
    if (m_application.isValid())
        (m_application.get()->*handler)(p.x, p.y);
    // Only press and release redraw at once; a move waits for the next cycle.
    if (redraw)
        drawIfNeeded();
}

void CMainThread::keyEvent(int a, int b, int c)
{
    CCriticalSectionLock lock(m_uiLock);
    if (m_application.isValid())
        m_application->keyEvent(a, b, c);
}

void CMainThread::drawIfNeeded()
{
    CCriticalSectionLock lock(m_uiLock);
    {
        CCriticalSectionLock regionLock(m_regionLock);
        // The region lock is held only for the test; draw() takes it again for the copy.
        if (m_dirty.isEmpty())
            return;
    }
    wince::Device_context* dc = wince::get_dc(m_window);
    draw(dc);
    wince::release_dc(m_window, dc);
}

void CMainThread::draw(wince::Device_context* dc)
{
    se_log_info("CMainThread::draw begin");
    beginDraw(dc);
    CRegion region;
    {
        // Later requests wait for the next redraw: the dirty region stops
        // sharing its block with this copy at its next change.
        CCriticalSectionLock lock(m_regionLock);
        region = m_dirty;
        m_dirty.clear();
        m_fullRedraw = false;
    }
    // The application is held through m_drawApp only for the walk; the clip is reset so drawing
    // outside a redraw is not confined to the last rectangle.
    if (m_application.isValid() && m_context.isValid()) {
        m_drawApp.context = m_context.get();
        m_drawApp.application = m_application;
        region.enumerate(m_drawApp);
        m_drawApp.application.reset();
        m_drawApp.context = nullptr;
        m_context->resetClipRect();
    }
    // Without an application the window still gets the same rectangles from the back buffer.
    m_updateScreen.destination = dc;
    m_updateScreen.source = m_sourceDc;
    region.enumerate(m_updateScreen);
    m_updateScreen.destination = nullptr;
    m_updateScreen.source = nullptr;
    endDraw(dc);
    se_log_info("CMainThread::draw end");
}

void CMainThread::beginDraw(wince::Device_context*) {}

void CMainThread::endDraw(wince::Device_context*) {}

CRegion CMainThread::dirtyRegion() const
{
    // A block of its own: a shared one would be counted on two threads.
    CRegion copy;
    CCriticalSectionLock lock(m_regionLock);
    copy.unite(m_dirty);
    return copy;
}

bool CMainThread::fullRedrawPending() const
{
    CCriticalSectionLock lock(m_regionLock);
    return m_fullRedraw;
}

}  // namespace navsys
