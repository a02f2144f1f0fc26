// A full-screen redraw of an 800 x 480 screen through the main drawing
// thread: a few dozen shapes, icons and texts drawn into the back buffer and
// copied to the window. The counter "fps" is redraws per second.

#include "NSGraphContext_WinCE_GDI_AGG_565.h"
#include "NSMainThread.h"
#include "NSImageLoader.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace navsys;

// A screen of buttons, markers, icons, a route line, labels and a
// translucent panel, in millimetres.
class CBenchScreen : public IMainThreadApp {
public:
    // Builds the icon, the translucent panel and the route path once against the screen context,
    // so each draw() call only reuses them.
    explicit CBenchScreen(CGraphContext& screen)
    {
        // 32 x 32 pixels at 4 bytes each, so 4096 bytes, written row by row at offset (y * 32 + x)
        // * 4.
        std::vector<uint8_t> pixels(32 * 32 * 4);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                uint8_t* p = &pixels[std::size_t(y * 32 + x) * 4];
                // Distance from the icon's centre at (15.5, 15.5). A corner pixel (0, 0) gives
                // about 21.9, so alpha 0. Pixels between 14 and 16 get alpha 128, which softens
                // the disc's edge.
                const float d = std::hypot(x - 15.5f, y - 15.5f);
                // x and y run from 0 to 31, so x * 8 and y * 8 reach at most 248 and fit a uint8_t
                // without wrapping.
                p[0] = uint8_t(x * 8);
                p[1] = uint8_t(y * 8);
                p[2] = 200;
                p[3] = d < 14 ? 255 : d < 16 ? 128 : 0;
            }
        const SRawImageDesc desc{32, 32, 32, pixels.data()};
        icon = screen.createImage(&desc, sizeof desc, CGraphContext::imageRaw);
        // The panel is painted once here, a rounded rectangle filling the whole 40 x 20 layer in
        // black at 0.6 alpha, and is only blended in draw().
        panel = screen.createLayer(TPoint<float>(40, 20), true);
        TRefPtr<CGraphContext> layer = panel->getContext();
        layer->setFillColor(0, 0, 0, 0.6f);
        layer->addRoundRect(TRect(0, 0, 40, 20), 0.2f, 0.45f);
        layer->drawPath(CGraphContext::pathFill);
        route = screen.createPath();
        route->moveTo(5, 60);
        // 21 points in all: x climbs in steps of 4.5 from 5 to 95, and y swings 25 either side of
        // 60.
        for (int i = 1; i <= 20; ++i)
            route->lineTo(5 + i * 4.5f, 60 - 25 * std::sin(i * 0.4f));
    }

    // Input and dispatch hooks do nothing, so a cycle measures drawing alone.
    void dispatchRoots() override {}
    void mouseDown(float, float) override {}
    void mouseUp(float, float) override {}
    void mouseMove(float, float) override {}
    void keyEvent(int, int, int) override {}

    // The rectangle argument is ignored: every call repaints the whole screen.
    void draw(const TRect&, CGraphContext& c) override
    {
        c.setAntiAliasing(true);
        c.setFillColor(0.93f, 0.93f, 0.9f, 1);
        // At about 217 dpi, 800 x 480 pixels is about 93.7 x 56.2 mm, so this fill covers the
        // whole screen.
        c.fillRect(TRect(TPoint<float>(0, 0), TPoint<float>(94, 56.4f)));
        c.setLineWidth(0.8f);
        c.setLineColor(0.2f, 0.4f, 0.9f, 1);
        c.drawPath(route, CGraphContext::pathStroke);
        c.selectFont("Tahoma", 3.2f);
        char label[32];
        for (int i = 0; i < 24; ++i) {
            // Six columns and four rows. For i = 23: column 5, row 3, so the button starts at
            // (78.5, 42.5).
            const TRect button(TPoint<float>(2 + (i % 6) * 15.3f, 2 + (i / 6) * 13.5f), TPoint<float>(14, 6));
            // The green part goes from 0.5 to 0.96 over the 24 buttons, so the fill colour changes
            // on every button.
            c.setFillColor(0.3f, 0.5f + 0.02f * i, 0.7f, 1);
            c.setLineColor(0.1f, 0.1f, 0.1f, 1);
            c.setLineWidth(0.3f);
            c.addRoundRect(button, 0.25f, 0.45f);
            c.drawPath(CGraphContext::pathFillStroke);
            // The dot and the icon sit 7 mm below the button's top, below its 6 mm height.
            c.fillEllipse(TRect(TPoint<float>(button.x + 1, button.y + 7), TPoint<float>(3, 3)));
            std::snprintf(label, sizeof label, "Button %d", i);
            c.setFillColor(1, 1, 1, 1);
            c.setTextPosition(button.x + 1.5f, button.y + 4.3f);
            c.showText(label, sizeof label);
            c.drawImage(icon, TPoint<float>(button.x + 5, button.y + 7));
        }
        // The 40 x 20 panel lands at x 50–90 and y 33–53, over the lower right buttons.
        c.blendLayer(panel, TPoint<float>(50, 33), TRect());
        c.setFillColor(1, 1, 1, 1);
        c.setTextPosition(52, 40);
        c.showText("Via Grimaldi 12, Monaco", 24);
    }

private:
    TRefPtr<CGraphImage> icon;
    TRefPtr<CGraphLayer> panel;
    TRefPtr<CGraphPath> route;
};

void FullScreenRedraw(benchmark::State& state)
{
    std::unique_ptr<wince::Window, void (*)(wince::Window*)> window(wince::create_window(800, 480),
                                                                    wince::destroy_window);
    // This DC is released at the end of the function, after the timed loop.
    wince::Dc windowDc = wince::get_dc(window.get());
    TRefPtr<CGraphContext_WinCE_GDI_AGG_565> screen(new CGraphContext_WinCE_GDI_AGG_565);
    screen->init(windowDc, 800, 480);
    // A 4.3-inch screen: 217 pixels per inch.
    const float dpi = std::sqrt(800.0f * 800.0f + 480.0f * 480.0f) / 4.3f;
    screen->setResolution(dpi, dpi);
    TRefPtr<CMainThread> body(new CMainThread);
    body->setWindow(window.get());
    // Window, screen context and source DC are set before the application, whose constructor needs
    // the screen context.
    body->setScreenContext(TRefPtr<CGraphContext>(screen.get()));
    // The source DC is the screen context's memory DC, the back buffer that runCycle copies to the
    // window.
    body->setSourceDc(screen->memoryDc());
    body->setApplication(TRefPtr<IMainThreadApp>(new CBenchScreen(*screen)));

    for (auto _ : state) {
        // Without this, runCycle would find nothing invalid and the loop would measure almost no
        // drawing.
        body->invalidateAll();
        body->runCycle();
    }
    // kIsRate divides the iteration count by elapsed seconds, giving redraws per second.
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["copies"] = double(wince::window_copy_count(window.get()));
    wince::release_dc(window.get(), windowDc);
}
BENCHMARK(FullScreenRedraw)->Unit(benchmark::kMillisecond);

}  // namespace
