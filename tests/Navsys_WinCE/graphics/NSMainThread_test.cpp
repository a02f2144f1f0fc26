/*
 * Runs the drawing thread body CMainThread one cycle at a time against a fake 800 × 480 window and
 * an RGB565 screen context. Invalidation requests collect into a whole-pixel dirty region or a
 * pending full redraw. runCycle dispatches the main queue and the application's roots, then draws
 * each dirty rectangle through the application and copies it to the window. A fake application
 * records draws and input and can invalidate during a press or a draw, while a counting subclass
 * counts redraw passes. The last test runs the body on a real thread until it is stopped.
 */
#include "NSMainThread.h"

#include "NSEventQueue.h"
#include "NSGraphContext_WinCE_GDI_AGG_565.h"
#include "NSThread.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace graphics_test {

using navsys::CEvent;
using navsys::CEventHandler;
using navsys::TObjRef;

class CMainQueueEvent : public CEvent {
    NS_DECLARE_CLASS(CMainQueueEvent)
};

// Counts every event it handles, so a test can see that runCycle dispatched the attached main
// queue.
class CMainQueueCounter : public CEventHandler {
    NS_DECLARE_CLASS(CMainQueueCounter)
    int calls = 0;
    void handle(const TObjRef<CEvent>&) override { ++calls; }
};

NS_IMPLEMENT_CLASS(CMainQueueEvent, "navsys.test.mainthread.event", CEvent)
NS_IMPLEMENT_CLASS(CMainQueueCounter, "navsys.test.mainthread.counter", CEventHandler)

}  // namespace graphics_test

namespace navsys {
namespace {

using SRect = CRegion::SRect;

// The application as the drawing thread sees it: it records what it is
// asked, paints its rectangles and may ask for more drawing.
class CFakeApp : public IMainThreadApp {
public:
    // Set by the fixture so mouseDown and draw can call back into the same body with new
    // invalidations.
    CMainThread* thread = nullptr;
    std::vector<TRect> drawn;
    std::vector<TPoint<float>> presses;
    int rootDispatches = 0;
    int moves = 0;
    // A width above zero arms the request; the empty default TRect leaves it off.
    TRect invalidateOnPress;
    // Cleared after its first use inside draw, so a drawing request is made only once and the
    // following cycle can settle.
    TRect invalidateWhileDrawing;
    TRefPtr<CSysEvent> drawnEvent;

    void dispatchRoots() override { ++rootDispatches; }
    void draw(const TRect& rect, CGraphContext& context) override
    {
        drawn.push_back(rect);
        context.setAntiAliasing(false);
        context.setFillColor(1, 1, 1, 1);
        // Paints the whole context white, so a window pixel reads 0xFFFF only where a rectangle
        // was drawn and copied, and stays 0 elsewhere.
        context.fillRect(TRect(TPoint<float>(0, 0), context.getSize()));
        if (invalidateWhileDrawing.width > 0) {
            thread->invalidate(invalidateWhileDrawing);
            invalidateWhileDrawing = TRect();
        }
        // Signals the threaded test once any draw has run.
        if (drawnEvent.isValid())
            drawnEvent->set();
    }
    void mouseDown(float x, float y) override
    {
        presses.push_back(TPoint<float>(x, y));
        if (invalidateOnPress.width > 0)
            thread->invalidate(invalidateOnPress);
    }
    void mouseUp(float x, float y) override { presses.push_back(TPoint<float>(x, y)); }
    void mouseMove(float, float) override { ++moves; }
    void keyEvent(int, int, int) override {}
};

class CCountingMainThread : public CMainThread {
public:
    int redraws = 0;
    // Counts redraw passes, one per cycle that has something dirty, independent of how many
    // rectangles the pass copies.
    void beginDraw(wince::Device_context*) override { ++redraws; }
};

std::vector<SRect> rectsOf(const CRegion& region)
{
    struct SCollect : CRegion::IAction {
        std::vector<SRect> rects;
        bool apply(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override
        {
            // enumerate reports corners (x0, y0, x1, y1); they are turned into origin and size to
            // compare with dirtyRegion().boundingRect().
            rects.push_back(SRect{x0, y0, x1 - x0, y1 - y0});
            return true;
        }
    } collect;
    region.enumerate(collect);
    return collect.rects;
}

// An 800 x 480 window, its screen surface (one unit per pixel) and the
// drawing thread's body, not started: tests run its cycles themselves.
class MainThread : public ::testing::Test {
protected:
    // The window's deleter runs after the destructor body, so the device context is released
    // before the window is destroyed.
    MainThread() : window(wince::create_window(800, 480), wince::destroy_window)
    {
        windowDc = wince::get_dc(window.get());
        screen.assign(new CGraphContext_WinCE_GDI_AGG_565);
        screen->init(windowDc, 800, 480);
        // At 25.4 one drawing unit is one pixel; the stylus test uses 50.8, where pixel input
        // halves into units and drawn units double into pixels.
        screen->setResolution(25.4f, 25.4f);
        body.assign(new CCountingMainThread);
        body->setWindow(window.get());
        body->setScreenContext(TRefPtr<CGraphContext>(screen.get()));
        // Copies go from the screen context's memory device context, the back buffer, to the
        // window.
        body->setSourceDc(screen->memoryDc());
        app.assign(new CFakeApp);
        app->thread = body.get();
        body->setApplication(TRefPtr<IMainThreadApp>(app.get()));
    }
    ~MainThread() override { wince::release_dc(window.get(), windowDc); }

    uint64_t copies() { return wince::window_copy_count(window.get()); }

    std::unique_ptr<wince::Window, void (*)(wince::Window*)> window;
    wince::Dc windowDc;
    TRefPtr<CGraphContext_WinCE_GDI_AGG_565> screen;
    TRefPtr<CCountingMainThread> body;
    TRefPtr<CFakeApp> app;
};

TEST_F(MainThread, InvalidationRoundsOutwardsToWholePixels)
{
    const struct {
        TRect rect;
        SRect dirty;
    } cases[] = {
        {TRect(10.2f, 20.7f, 30.4f, 40.5f), {9, 20, 21, 21}},
        {TRect(-5.2f, 3, 14.8f, 5), {0, 2, 20, 3}},      // starts at 0 with its full width
        {TRect(30, 40, 10, 20), {9, 19, 21, 21}},         // corners in any order
        {TRect(790, 470, 900, 500), {789, 469, 111, 31}}, // only a size beyond the surface's is cut
    };
    for (const auto& c : cases) {
        // A fresh body per case keeps earlier rectangles out of the bounding box; it only needs
        // the screen context to know the surface size.
        CCountingMainThread fresh;
        fresh.setScreenContext(TRefPtr<CGraphContext>(screen.get()));
        fresh.invalidate(c.rect);
        EXPECT_EQ(fresh.dirtyRegion().boundingRect(), c.dirty) << c.rect.x << "," << c.rect.y;
        EXPECT_FALSE(fresh.fullRedrawPending());
    }
}

TEST_F(MainThread, AFullRedrawDropsLaterRequestsUntilItRuns)
{
    // A rectangle covering the whole surface sets the full-redraw flag, and the region becomes
    // exactly 800 × 480. The later request at 900,900 leaves the single band "0:0,800;480:;"
    // unchanged.
    body->invalidate(TRect(-10, -10, 890, 590));
    EXPECT_TRUE(body->fullRedrawPending());
    EXPECT_EQ(body->dirtyRegion().boundingRect(), (SRect{0, 0, 800, 480}));
    body->invalidate(TRect(900, 900, 950, 950));
    EXPECT_EQ(body->dirtyRegion().bandText(), "0:0,800;480:;");

    // One cycle makes one redraw and one copy of the full surface, then clears both the flag and
    // the region.
    body->runCycle();
    EXPECT_EQ(body->redraws, 1);
    EXPECT_EQ(copies(), 1u);
    EXPECT_FALSE(body->fullRedrawPending());
    EXPECT_TRUE(body->dirtyRegion().isEmpty());
    body->invalidateAll();
    EXPECT_TRUE(body->fullRedrawPending());
    // After invalidateAll, a small request is also absorbed into the full-surface band.
    body->invalidate(TRect(1, 1, 2, 2));
    EXPECT_EQ(body->dirtyRegion().bandText(), "0:0,800;480:;");
}

TEST_F(MainThread, ABurstOfRequestsGivesOneRedrawCopyingEachRectangleOnce)
{
    body->invalidate(TRect(10, 10, 100, 60));
    body->invalidate(TRect(50, 30, 150, 90));
    body->invalidate(TRect(60, 40, 70, 50));
    body->invalidate(TRect(400, 300, 420, 310));
    // Read before the cycle, which empties the region. The overlapping requests become
    // non-overlapping rectangles, and each is drawn once and copied once.
    const std::vector<SRect> rects = rectsOf(body->dirtyRegion());
    body->runCycle();
    EXPECT_EQ(body->redraws, 1);
    EXPECT_EQ(app->drawn.size(), rects.size());
    EXPECT_EQ(copies(), rects.size());
    // Each rectangle was drawn clipped to itself and copied to the window.
    EXPECT_EQ(wince::window_pixel(window.get(), 60, 40), 0xFFFF);
    EXPECT_EQ(wince::window_pixel(window.get(), 405, 305), 0xFFFF);
    // 300,200 lies outside every request, so that window pixel was never copied and stays 0.
    EXPECT_EQ(wince::window_pixel(window.get(), 300, 200), 0);
    EXPECT_EQ(app->rootDispatches, 1);
    // After the pass the clip is back to the whole surface.
    EXPECT_EQ(screen->getClipRect(), TRect(0, 0, 800, 480));
}

TEST_F(MainThread, AnIdleCycleCopiesNothing)
{
    testing_support::LogCapture& log = testing_support::LogCapture::instance();
    log.clear();
    body->runCycle();
    body->runCycle();
    EXPECT_EQ(body->redraws, 0);
    EXPECT_EQ(copies(), 0u);
    // An empty region skips drawing and its log lines altogether, yet each cycle still dispatches
    // the roots.
    EXPECT_EQ(log.count("CMainThread::draw begin"), 0u);
    EXPECT_EQ(app->rootDispatches, 2);

    body->invalidate(TRect(1, 1, 5, 5));
    body->runCycle();
    EXPECT_EQ(log.count("CMainThread::draw begin"), 1u);
    EXPECT_EQ(log.count("CMainThread::draw end"), 1u);
}

TEST_F(MainThread, ARequestMadeDuringARedrawIsDrawnInTheNextCycle)
{
    app->invalidateWhileDrawing = TRect(500, 100, 510, 110);
    body->invalidate(TRect(10, 10, 20, 20));
    body->runCycle();
    EXPECT_EQ(body->redraws, 1);
    // The request made inside draw is left in the region for the next cycle: 500..510 rounds to
    // origin 499 and size 11. Its pixel stays black until the second cycle draws it.
    EXPECT_EQ(body->dirtyRegion().boundingRect(), (SRect{499, 99, 11, 11}));
    EXPECT_EQ(wince::window_pixel(window.get(), 505, 105), 0);
    body->runCycle();
    EXPECT_EQ(body->redraws, 2);
    EXPECT_EQ(wince::window_pixel(window.get(), 505, 105), 0xFFFF);
}

TEST_F(MainThread, AStylusPressRedrawsBeforeItReturns)
{
    // At 50.8 the press at pixel (100,60) reaches the application as (50,30). The unit rectangle
    // 5..10 covers pixel 15,15, and mouseDown redraws and copies before returning.
    screen->setResolution(50.8f, 50.8f);
    app->invalidateOnPress = TRect(5, 5, 10, 10);
    body->mouseDown(100, 60);
    ASSERT_EQ(app->presses.size(), 1u);
    EXPECT_EQ(app->presses[0], TPoint<float>(50, 30));
    EXPECT_EQ(body->redraws, 1);
    EXPECT_EQ(copies(), 1u);
    EXPECT_EQ(wince::window_pixel(window.get(), 15, 15), 0xFFFF);

    // A release that changes nothing draws nothing; a move only posts.
    body->mouseUp(100, 60);
    body->mouseMove(3, 4);
    EXPECT_EQ(body->redraws, 1);
    EXPECT_EQ(app->moves, 1);
}

TEST_F(MainThread, WithoutAnApplicationARedrawStillCopiesTheBackBuffer)
{
    // With no application nothing draws, but the back buffer was filled red beforehand. The dirty
    // rectangle is still copied, so pixel 5,5 reads RGB565 red 0xF800 while 50,50 outside it stays
    // 0.
    body->setApplication(TRefPtr<IMainThreadApp>());
    screen->setAntiAliasing(false);
    screen->setFillColor(1, 0, 0, 1);
    screen->fillRect(TRect(0, 0, 799, 479));
    body->invalidate(TRect(0, 0, 10, 10));
    body->runCycle();
    EXPECT_EQ(copies(), 1u);
    EXPECT_EQ(wince::window_pixel(window.get(), 5, 5), 0xF800);
    EXPECT_EQ(wince::window_pixel(window.get(), 50, 50), 0);
}

TEST_F(MainThread, RequestsBeforeTheScreenIsAttachedAreDropped)
{
    // Without a screen context, invalidations are dropped and mouseDown and runCycle must still
    // return normally.
    CMainThread bare;
    bare.invalidate(TRect(0, 0, 10, 10));
    bare.invalidateAll();
    EXPECT_TRUE(bare.dirtyRegion().isEmpty());
    EXPECT_FALSE(bare.fullRedrawPending());
    bare.mouseDown(1, 1);
    bare.runCycle();
}

TEST_F(MainThread, EachCycleDispatchesTheMainQueue)
{
    CEventQueue queue;
    TObjRef<graphics_test::CMainQueueCounter> counter(new graphics_test::CMainQueueCounter);
    queue.installHandler(TObjRef<CEventHandler>(counter), graphics_test::CMainQueueEvent::classInfo());
    body->setMainQueue(&queue);
    queue.post(TObjRef<CEvent>(new graphics_test::CMainQueueEvent));
    queue.post(TObjRef<CEvent>(new graphics_test::CMainQueueEvent));
    body->runCycle();
    EXPECT_EQ(counter->calls, 2);
    queue.clear();
}

TEST_F(MainThread, TheThreadRedrawsUntilItIsStopped)
{
    testing_support::LogCapture& log = testing_support::LogCapture::instance();
    log.clear();
    app->drawnEvent.assign(CSysEvent::create(false, false));
    // The body is the thread's runnable. invalidate is called afterwards from the test thread
    // while the body cycles.
    CThread* thread = CThread::create(body.get(), CString("MainThread"), false, 2, 0);
    ASSERT_NE(thread, nullptr);
    body->invalidate(TRect(3, 3, 30, 30));
    // A deadlock guard, not a timing assertion.
    EXPECT_TRUE(app->drawnEvent->wait(60000));
    EXPECT_EQ(CThread::Destroy(thread, true, 60000), 0);
    EXPECT_EQ(log.count("CMainThread::run()"), 2u);
    EXPECT_EQ(log.count("CMainThread::run() Ok"), 1u);
    CCriticalSectionLock lock(body->uiLock());
    EXPECT_GE(copies(), 1u);
}

}  // namespace
}  // namespace navsys
