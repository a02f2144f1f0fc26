/*
 * Checks the AGG graph context on small in-memory RGB565 screens. The areas covered are the
 * mapping from millimetre units to pixels at a given resolution, the rotated viewport, aliased and
 * anti-aliased fills and strokes, path modes, clipping, and a zero-sized buffer. Text drawing is
 * checked through the font manager's glyph metrics and with invalid UTF-8. Each test draws through
 * screen.context and then inspects pixels with at and countNot.
 */
#include "NSAggGraphContexts.h"
#include "NSFontManager.h"
#include "graphics_test_support.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace navsys {
namespace {

using graphics_test::rgb565;
using graphics_test::SScreen565;

TEST(AGG2GraphContext, LineWidthIsStoredInPixelsOfTheResolution)
{
    // Without a resolution, the default 25.4 dpi makes one unit one pixel. The width is converted
    // when it is set, so changing the resolution keeps 1 px until the width is set again, when it
    // becomes 96 / 25.4 = 3.7795.
    SScreen565 screen(100, 100);
    screen.context->setLineWidth(1);
    EXPECT_FLOAT_EQ(screen.context->lineWidthPixels(), 1);   // no resolution: a unit is a pixel
    screen.context->setResolution(96, 96);
    EXPECT_NEAR(screen.context->lineWidthPixels(), 1, 1e-6);  // not rescaled
    screen.context->setLineWidth(1);
    EXPECT_NEAR(screen.context->lineWidthPixels(), 3.7795, 1e-4);
}

TEST(AGG2GraphContext, MapsMillimetresToPixelsAndBack)
{
    SScreen565 screen(480, 272);
    // At the default 25.4 dpi a millimetre is one pixel. At 96 dpi, 25.4 mm is 96 px and 50.8 mm
    // is 192 px.
    EXPECT_FLOAT_EQ(screen.context->getDpiX(), 25.4f);
    screen.context->setResolution(96, 96);
    const TPoint<float> d = screen.context->toDevice(25.4f, 50.8f);
    EXPECT_NEAR(d.x, 96, 1e-4);
    EXPECT_NEAR(d.y, 192, 1e-4);
    const TPoint<float> u = screen.context->fromDevice(d.x, d.y);
    EXPECT_NEAR(u.x, 25.4, 1e-4);
    EXPECT_NEAR(u.y, 50.8, 1e-4);
    EXPECT_EQ(screen.context->getSize(), TPoint<float>(480, 272));
    EXPECT_NEAR(screen.context->getDpiY(), 96, 1e-3);
}

TEST(AGG2GraphContext, RotatedViewportShowsALandscapeSpaceTurnedOntoTheDevice)
{
    SScreen565 screen(480, 272);
    screen.context->setResolution(96, 96);
    const CViewportTransform& v = screen.context->viewport();
    // The world extent is the device size in millimetres: 480 / 96 * 25.4 = 127 and 272 / 96 *
    // 25.4 = 71.967.
    EXPECT_NEAR(v.worldX2, 127, 1e-4);
    EXPECT_NEAR(v.worldY2, 71.967, 1e-3);
    screen.context->setRotated(true);
    const struct {
        float x, y, deviceX, deviceY;
    } cases[] = {{0, 0, 480, 0}, {10, 0, 480, 37.795f}, {0, 10, 442.205f, 0}};
    for (const auto& c : cases) {
        const TPoint<float> d = screen.context->toDevice(c.x, c.y);
        EXPECT_NEAR(d.x, c.deviceX, 1e-3) << c.x << "," << c.y;
        EXPECT_NEAR(d.y, c.deviceY, 1e-3) << c.x << "," << c.y;
        const TPoint<float> back = screen.context->fromDevice(d.x, d.y);
        EXPECT_NEAR(back.x, c.x, 1e-3);
        EXPECT_NEAR(back.y, c.y, 1e-3);
    }
    EXPECT_EQ(screen.context->getSize(), TPoint<float>(480, 272));
}

TEST(AGG2GraphContext, AliasedFillRectCopiesNearlyOpaqueColoursAndBlendsTheRest)
{
    // White blended over black at alpha 252 (0.99) loses one step of green.
    const uint16_t white = 0xFFFF;
    const struct {
        float alpha;
        uint16_t pixel;
    } cases[] = {{1.0f, white}, {0.9995f, white}, {0.99f, 0xFFDF}, {0.5f, 0x7BEF}};
    for (const auto& c : cases) {
        SScreen565 screen(20, 20);
        screen.context->setAntiAliasing(false);
        screen.context->setFillColor(1, 1, 1, c.alpha);
        // The rectangle is an origin plus a size, and both corners are painted: x runs from 2 to 7
        // (6 pixels) and y from 3 to 7 (5 pixels), 30 pixels in all.
        screen.context->fillRect(TRect(TPoint<float>(2, 3), TPoint<float>(5, 4)));
        EXPECT_EQ(screen.at(2, 3), c.pixel) << c.alpha;
        // Both corners are included.
        EXPECT_EQ(screen.at(7, 7), c.pixel) << c.alpha;
        EXPECT_EQ(screen.at(8, 7), 0) << c.alpha;
        EXPECT_EQ(screen.at(7, 8), 0) << c.alpha;
        EXPECT_EQ(screen.countNot(0), 6 * 5) << c.alpha;
    }
}

TEST(AGG2GraphContext, AntiAliasedFiguresDrawAndDropThePathUnderConstruction)
{
    SScreen565 screen(40, 20);
    screen.context->setFillColor(1, 1, 1, 1);
    // The triangle is still being built when fillRect runs. It is filled along with the rectangle
    // and then dropped, so the drawPath afterwards adds nothing.
    screen.context->moveTo(30, 2);
    screen.context->lineTo(38, 2);
    screen.context->lineTo(38, 10);
    screen.context->closePath();
    screen.context->fillRect(TRect(TPoint<float>(2, 2), TPoint<float>(6, 6)));
    EXPECT_NE(screen.at(4, 4), 0);
    EXPECT_NE(screen.at(37, 3), 0);   // the triangle was filled with the rectangle
    const int painted = screen.countNot(0);
    screen.context->drawPath(CGraphContext::pathFill);
    EXPECT_EQ(screen.countNot(0), painted);
}

TEST(AGG2GraphContext, DrawPathModesOutsideTheTableDrawNothingAndClearThePath)
{
    SScreen565 screen(40, 20);
    screen.context->setFillColor(1, 1, 1, 1);
    // Each mode outside the table draws nothing and also drops the rectangle, so the pathFill that
    // follows finds an empty path.
    for (int mode : {0, 4, 5, 10, 20, -1}) {
        screen.context->addRect(TRect(TPoint<float>(2, 2), TPoint<float>(10, 10)));
        screen.context->drawPath(mode);
        screen.context->drawPath(CGraphContext::pathFill);
        EXPECT_EQ(screen.countNot(0), 0) << mode;
    }
    screen.context->addRect(TRect(TPoint<float>(2, 2), TPoint<float>(10, 10)));
    screen.context->drawPath(CGraphContext::pathFillEvenOddStroke);
    EXPECT_NE(screen.at(6, 6), 0);
}

TEST(AGG2GraphContext, AliasedStrokesAreOnePixelWideWhateverTheLineWidth)
{
    SScreen565 screen(40, 20);
    screen.context->setAntiAliasing(false);
    screen.context->setLineColor(1, 1, 1, 1);
    screen.context->setLineWidth(6);
    screen.context->moveTo(2, 10);
    screen.context->lineTo(30, 10);
    // With anti-aliasing off, width 6 is ignored. The stroke covers row 10 from x 2 to 29, which
    // is 28 pixels.
    screen.context->drawPath(CGraphContext::pathStroke);
    // One row, the line's last pixel left to the next segment.
    EXPECT_EQ(screen.countNot(0), 28);
    for (int x = 2; x < 30; ++x)
        EXPECT_NE(screen.at(x, 10), 0) << x;

    SScreen565 wide(40, 20);
    wide.context->setLineColor(1, 1, 1, 1);
    wide.context->setLineWidth(6);
    wide.context->moveTo(2, 10);
    wide.context->lineTo(30, 10);
    wide.context->drawPath(CGraphContext::pathStroke);
    // Anti-aliased, the 6-pixel width reaches rows 8 and 12 around the line at 10.
    EXPECT_NE(wide.at(15, 8), 0);
    EXPECT_NE(wide.at(15, 12), 0);
}

TEST(AGG2GraphContext, ClipLimitsDrawingAndResetRestoresTheSurface)
{
    SScreen565 screen(40, 20);
    // At 25.4 dpi one unit is one pixel. The clip at (5, 5) with size (10, 5) covers x 5..15 and y
    // 5..10, which is 11 * 6 = 66 pixels.
    screen.context->setResolution(25.4f, 25.4f);
    screen.context->setAntiAliasing(false);
    screen.context->setFillColor(1, 1, 1, 1);
    const TRect clip(TPoint<float>(5, 5), TPoint<float>(10, 5));
    screen.context->setClipRect(clip);
    EXPECT_EQ(screen.context->getClipRect(), clip);
    screen.context->fillRect(TRect(TPoint<float>(0, 0), TPoint<float>(40, 20)));
    // Both ends of the clip box are included.
    EXPECT_EQ(screen.countNot(0), 11 * 6);
    EXPECT_NE(screen.at(15, 10), 0);
    EXPECT_EQ(screen.at(16, 10), 0);
    screen.context->resetClipRect();
    EXPECT_EQ(screen.context->getClipRect(), TRect(TPoint<float>(0, 0), TPoint<float>(40, 20)));
    screen.context->fillRect(TRect(TPoint<float>(0, 0), TPoint<float>(40, 20)));
    EXPECT_EQ(screen.countNot(0), 40 * 20);
    screen.context->clear();
    EXPECT_EQ(screen.countNot(0), 0);
}

TEST(AGG2GraphContext, ZeroSizedBufferMapsUnitsToPixelsAndDrawsNothing)
{
    // A null buffer of size 0 maps units straight to pixels despite the 96 dpi. The drawing and
    // text calls that follow only have to return, since there is no buffer to inspect.
    CAggGraphContextRGB565 context(nullptr, 0, 0, 0);
    context.setResolution(96, 96);
    EXPECT_EQ(context.toDevice(3, 4), TPoint<float>(3, 4));
    context.setFillColor(1, 1, 1, 1);
    context.fillRect(TRect(TPoint<float>(0, 0), TPoint<float>(10, 10)));
    context.setAntiAliasing(false);
    context.fillRect(TRect(TPoint<float>(0, 0), TPoint<float>(10, 10)));
    context.fillEllipse(TRect(TPoint<float>(0, 0), TPoint<float>(10, 10)));
    context.clear();
    context.selectFont("Tahoma", 4);
    context.showText("x", 1);
}

// Glyph box of a text drawn from the pen, in device pixels: left, top,
// right, bottom (right and bottom excluded).
struct SBox {
    int left, top, right, bottom;
};

// Starts from far-out sentinels and widens the box with each glyph that has a bitmap. Glyphs
// without one, such as the space, only move the pen. Each bitmap's last row is penY - g.y and its
// first row is height - 1 above that.
SBox glyphBox(const char* text, float penX, float penY)
{
    SBox box{1 << 20, 1 << 20, -(1 << 20), -(1 << 20)};
    // The lock is held while glyphs are read from the shared font manager.
    CFontManager::CTextLock lock;
    for (const char* p = text; *p; ++p) {
        const CFontManager::SGlyph& g = *CFontManager::instance().getGlyph(uint8_t(*p));
        if (g.bitmap) {
            box.left = std::min(box.left, int(penX + g.x));
            box.right = std::max(box.right, int(penX + g.x) + g.width);
            box.top = std::min(box.top, int(penY - g.y) - g.height + 1);
            box.bottom = std::max(box.bottom, int(penY - g.y) + 1);
        }
        penX += g.advanceX;
    }
    return box;
}

TEST(AGG2GraphContext, TahomaTextLandsInsideItsMeasuredBox)
{
    SScreen565 screen(300, 80);
    screen.context->setResolution(96, 96);
    screen.context->selectFont("Tahoma", 5);
    screen.context->setFillColor(1, 1, 1, 1);
    screen.context->setTextPosition(5, 12);
    const char* text = "Velmorantis gjpq";
    // The count includes the terminating zero, which ends the text, so the width is that of the
    // visible characters.
    const float width = screen.context->getTextWidth(text, unsigned(strlen(text)) + 1);
    const TPoint<float> end = screen.context->showText(text, unsigned(strlen(text)));
    EXPECT_NEAR(end.x, 5 + width, 1e-3);
    EXPECT_NEAR(end.y, 12, 1e-3);
    EXPECT_GT(width, 30);

    const TPoint<float> pen = screen.context->toDevice(5, 12);
    const SBox box = glyphBox(text, pen.x, pen.y);
    const TPoint<float> penEnd = screen.context->toDevice(end.x, end.y);
    // The last glyph may stand up to 2 px past the pen's end position.
    EXPECT_LE(box.right, int(penEnd.x) + 2);
    int inside = 0;
    SBox painted{1 << 20, 1 << 20, -1, -1};
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x) {
            if (!screen.at(x, y))
                continue;
            // Every painted pixel has to fall inside the box that the glyph metrics predict.
            ASSERT_TRUE(x >= box.left && x < box.right && y >= box.top && y < box.bottom) << x << "," << y;
            ++inside;
            painted = SBox{std::min(painted.left, x), std::min(painted.top, y), std::max(painted.right, x + 1),
                           std::max(painted.bottom, y + 1)};
        }
    EXPECT_GT(inside, 200);
    // The text fills its box: capitals above the base line, descenders below.
    EXPECT_LE(painted.left - box.left, 1);
    EXPECT_LE(box.right - painted.right, 1);
    // The capitals rise more than 10 px above the pen row, and g, j, p and q reach more than 2 px
    // below it.
    EXPECT_LT(painted.top, int(pen.y) - 10);
    EXPECT_GT(painted.bottom, int(pen.y) + 2);
}

TEST(AGG2GraphContext, InvalidUtf8DrawsReplacementGlyphsAndLogsABoundedText)
{
    testing_support::LogCapture& log = testing_support::LogCapture::instance();
    SScreen565 screen(300, 60);
    screen.context->setResolution(96, 96);
    screen.context->selectFont("Tahoma", 4);
    const float abc = screen.context->getTextWidth("abc", 3);
    const float d = screen.context->getTextWidth("d", 1);
    // The width of one replacement glyph, which each bad sequence below is expected to cost.
    const float replacement = screen.context->getTextWidth("\xEF\xBF\xBD", 3);
    ASSERT_GT(replacement, 0);

    log.clear();
    // Not terminated: the log line may show only the bytes counted.
    const char bytes[] = {'a', 'b', 'c', char(0xFF), 'd', 'Z', 'Z'};
    EXPECT_NEAR(screen.context->getTextWidth(bytes, 5), abc + replacement + d, 1e-3);
    EXPECT_EQ(log.count("TAGG2GraphContext<PixFmt>::getTextWidth(abc\xFF" "d): passed string is invalid UTF-8"), 1u);
    EXPECT_EQ(log.count("ZZ"), 0u);
    screen.context->setFillColor(1, 1, 1, 1);
    screen.context->setTextPosition(2, 8);
    const TPoint<float> end = screen.context->showText(bytes, 5);
    EXPECT_NEAR(end.x, 2 + abc + replacement + d, 1e-3);
    EXPECT_EQ(log.count("TAGG2GraphContext<PixFmt>::showText(abc\xFF" "d): passed string is invalid UTF-8"), 1u);

    // A character cut by the count is one replacement; a zero byte ends the text.
    EXPECT_NEAR(screen.context->getTextWidth("\xC3\xA9", 1), replacement, 1e-3);
    // The zero byte stops measuring at "ab", even though the count is 5.
    EXPECT_NEAR(screen.context->getTextWidth("ab\0cd", 5), screen.context->getTextWidth("ab", 2), 1e-3);
    EXPECT_EQ(screen.context->getTextWidth("", 1), 0);
    EXPECT_EQ(screen.context->getTextWidth(CString()), 0);

    // A fixed seed makes the 300 random byte strings, of 0 to 24 bytes, the same on every run.
    // Each one must draw and measure without a negative width.
    std::mt19937 random(77);
    std::uniform_int_distribution<int> byte(0, 255), length(0, 24);
    for (int i = 0; i < 300; ++i) {
        std::vector<char> junk(std::size_t(length(random)));
        for (char& c : junk)
            c = char(byte(random));
        screen.context->showText(junk.data(), unsigned(junk.size()));
        EXPECT_GE(screen.context->getTextWidth(junk.data(), unsigned(junk.size())), 0);
    }
}

TEST(AGG2GraphContext, RotatedTextRunsDownTheDevice)
{
    SScreen565 screen(80, 300);
    screen.context->setResolution(96, 96);
    // Rotated, the base line runs down the device from the pen. The glyphs stay to the right of
    // start.x, and between the device rows of the start and end of the text.
    screen.context->setRotated(true);
    screen.context->selectFont("Tahoma", 5);
    screen.context->setFillColor(1, 1, 1, 1);
    screen.context->setTextPosition(5, 10);
    const float width = screen.context->getTextWidth("HHHH", 4);
    const TPoint<float> end = screen.context->showText("HHHH", 4);
    EXPECT_NEAR(end.x, 5 + width, 1e-3);
    EXPECT_NEAR(end.y, 10, 1e-3);
    const TPoint<float> start = screen.context->toDevice(5, 10);
    const TPoint<float> stop = screen.context->toDevice(end.x, end.y);
    // Glyphs stand to the right of the base line, which runs down the device.
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x)
            if (screen.at(x, y)) {
                ASSERT_GE(x, int(start.x) - 1);
                ASSERT_GE(y, int(start.y) - 1);
                ASSERT_LE(y, int(stop.y) + 1);
            }
    EXPECT_GT(screen.countNot(0), 100);
}

}  // namespace
}  // namespace navsys
