/*
 * Tests the colour slider: how a touch's y maps to a value 0..255, conversion between palette
 * values and colours, and the drawing calls for the frame, the 54 palette lines, the marker and
 * the label. It also checks drawing when disabled or clipped, and the rectangle it asks the window
 * to repaint. Drawing is checked against the operations CProbeGraphContext records, picked out by
 * name.
 */
#include "NSColorSlider.h"

#include "NSAppServices.h"
#include "NSBaseApp.h"
#include "NSDrawing.h"
#include "probe_graph_context.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using navsys::SColor;
using navsys::SSlider;
using navsys::TPoint;
using navsys::TRect;
using settings_test::CProbeGraphContext;
using settings_test::SOperation;

// 20 x 100 mm at (10, 20): the strip is x 16..24, y 32.5..107.5 without a label.
SSlider slider(const char* label = "") {
    SSlider s;
    s.label = label;
    // TRect takes left, top, right and bottom, so this is the 20 x 100 rectangle at (10, 20).
    s.setRect(TRect(10, 20, 30, 120));
    return s;
}

// The strip's top maps to 255 and its bottom to 0, and points above or below clamp. y 70 gives
// (107.5 − 70) / 75 × 255 = 127.5, truncated to 127. A label pushes the strip's top down to 39, so
// with "Red" 114 is the bottom, and 32.5 lies above the strip and clamps to 255.
TEST(ColorSlider, HitTestMapsTheStripFromTopToBottomOnto255To0) {
    const struct {
        const char* label;
        float y;
        int value;
    } cases[] = {{"", 32.5f, 255}, {"", 107.5f, 0}, {"", 0, 255},  {"", 200, 0},
                 {"", 70, 127},    {"Red", 39, 255}, {"Red", 32.5f, 255}, {"Red", 114, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(slider(c.label).hitTest(TPoint<float>(20, c.y)), c.value) << c.label << " at " << c.y;
}

TEST(ColorSlider, PaletteValuesOfColours) {
    const struct {
        SColor color;
        int value;
    } cases[] = {{{1, 0, 0, 1}, 255}, {{0, 1, 0, 1}, 170}, {{0, 0, 1, 1}, 85},
                 {{1, 1, 1, 1}, 42},  {{0, 0, 0, 1}, 0},   {{1, 0, 0.5f, 1}, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(navsys::paletteValueOfColor(c.color.red, c.color.green, c.color.blue), c.value)
            << c.color.red << "," << c.color.green << "," << c.color.blue;
}

TEST(ColorSlider, PaletteColoursOfValues) {
    const struct {
        int value;
        SColor color;
    } cases[] = {{255, {1, 0, 0, 1}}, {0, {0, 0, 0, 1}}, {128, {0, 1, 6.0f * 127 / 255 - 2, 1}},
                 {212, {0.988235f, 1, 0, 1}}, {213, {1, 0.988235f, 0, 1}}, {40, {0.941176f, 0.941176f, 0.941176f, 1}}};
    for (const auto& c : cases) {
        const SColor color = navsys::paletteColorOfValue(c.value);
        EXPECT_NEAR(color.red, c.color.red, 1e-5) << c.value;
        EXPECT_NEAR(color.green, c.color.green, 1e-5) << c.value;
        EXPECT_NEAR(color.blue, c.color.blue, 1e-5) << c.value;
        EXPECT_EQ(color.alpha, 1) << c.value;
    }
}

// Turns a braced list into a vector so recorded operation values can be compared with ==.
std::vector<float> v(std::initializer_list<float> values) { return values; }

TEST(ColorSlider, DrawsFramePaletteLinesAndMarker) {
    SSlider s = slider();
    s.value = 255;
    CProbeGraphContext context;
    s.draw(context);
    const std::vector<SOperation> rounded = context.named("addRoundRect");
    ASSERT_EQ(rounded.size(), 1u);
    // The frame rectangle as x, y, width and height, followed by the two corner radii.
    EXPECT_EQ(rounded[0].values, v({10, 20, 20, 100, 0.1f, 0.3f}));
    EXPECT_EQ(context.named("lineWidth")[0].values, v({0.15f}));  // not pressed
    EXPECT_EQ(context.named("lineColor")[0].values, v({0, 0, 0, 1}));
    EXPECT_EQ(context.named("fillColor")[0].values, v({1, 1, 1, 0.8f}));

    const std::vector<SOperation> starts = context.named("moveTo");
    // One moveTo per palette line, the first at the strip's top-left corner (16, 32.5).
    ASSERT_EQ(starts.size(), 54u);
    EXPECT_EQ(starts.front().values, v({16, 32.5f}));
    const std::vector<SOperation> colors = context.named("lineColor");
    // lineColor[0] is the frame's colour, so the palette lines are lineColor[1] to lineColor[54],
    // and the marker's colour comes last.
    EXPECT_EQ(colors[1].values, v({1, 0, 0, 1}));  // the first line is red
    EXPECT_NEAR(colors[54].values[0], 0.064f, 1e-4);  // the last line is nearly black

    const std::vector<SOperation> marker = context.named("drawRect");
    ASSERT_EQ(marker.size(), 1u);
    // With value 255 the marker is centred on the strip's top, 32.5. It is 1.6 high (32.5 − 0.8 =
    // 31.7) and extends 1.6 past each side of the 8-wide strip (16 − 1.6 = 14.4, 8 + 3.2 = 11.2).
    EXPECT_NEAR(marker[0].values[0], 14.4f, 1e-4);
    EXPECT_NEAR(marker[0].values[1], 31.7f, 1e-4);
    EXPECT_NEAR(marker[0].values[2], 11.2f, 1e-4);
    EXPECT_NEAR(marker[0].values[3], 1.6f, 1e-4);
    EXPECT_EQ(colors.back().values, v({0, 0, 0, 1}));  // the normal frame colour
    EXPECT_EQ(context.named("lineWidth").back().values, v({0.5f}));
}

TEST(ColorSlider, ADisabledSliderIsGreyButKeepsItsMarker) {
    SSlider s = slider();
    s.enabled = false;
    s.pressed = true;
    CProbeGraphContext context;
    s.draw(context);
    const std::vector<SOperation> colors = context.named("lineColor");
    // Frame, 54 lines and marker make 56 colours. All but the marker's are grey, and pressed does
    // not thicken a disabled frame.
    ASSERT_EQ(colors.size(), 56u);
    for (std::size_t i = 0; i + 1 < colors.size(); ++i)
        EXPECT_EQ(colors[i].values, v({0.6f, 0.6f, 0.6f, 1})) << i;
    EXPECT_EQ(colors.back().values, v({0, 0, 0, 1}));
    EXPECT_EQ(context.named("fillColor")[0].values, v({0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(context.named("lineWidth")[0].values, v({0.15f}));
}

TEST(ColorSlider, TheLabelIsFittedAndCentredAboveTheStrip) {
    SSlider s = slider("Red");
    s.pressed = true;
    CProbeGraphContext context;
    context.textWidthPerByte = 1.0f;  // "Red" and its zero: 4 bytes, 4 x size wide
    s.draw(context);
    // With 4 bytes at size 4.437 the label is about 17.75 wide, inside the 20-wide slider, and its
    // x centres it.
    EXPECT_NEAR(context.named("selectFont").back().values[0], 4.437f, 1e-3);
    EXPECT_EQ(context.named("fillColor")[1].values, v({0.6f, 0, 0, 1}));  // pressed text colour
    const std::vector<float> at = context.named("setTextPosition")[0].values;
    EXPECT_NEAR(at[0], 10 + (20 - 4 * 4.437f) / 2, 1e-3);
    EXPECT_NEAR(at[1], 32.5f, 1e-4);
    // The label takes the top of the strip area, so the strip starts at 39 instead of 32.5.
    EXPECT_EQ(context.named("moveTo").front().values, v({16, 39}));
}

TEST(ColorSlider, NothingIsDrawnOutsideTheClip) {
    CProbeGraphContext context;
    context.setClipRect(TRect(100, 100, 200, 200));
    slider().draw(context);
    // A clip that misses the slider rectangle means not even the frame is recorded.
    EXPECT_TRUE(context.operations.empty());
}

class RecordingWindow : public navsys::CAppWindow {
public:
    void invalidateAll() override {}
    // Keeps every rectangle the slider asks to repaint.
    void invalidate(const TRect& rect) override { dirty.push_back(rect); }
    void closeMainWindow(std::uint32_t) override {}
    void showMainWindow(std::uint32_t, bool) override {}
    bool setScreenDiagonal(float, TRect&) override { return false; }
    bool makeScreenshot(double, double) override { return false; }
    TPoint<float> getScreenSize() const override { return TPoint<float>(800, 480); }
    std::vector<TRect> dirty;
};

TEST(ColorSlider, InvalidateAsksForTheRectangleGrownByThePressedFrame) {
    RecordingWindow window;
    navsys::CBaseApp::setWindow(&window);
    slider().invalidate();
    // The global window is cleared before the test ends so no later code calls a destroyed object.
    navsys::CBaseApp::setWindow(nullptr);
    ASSERT_EQ(window.dirty.size(), 1u);
    EXPECT_EQ(window.dirty[0], TRect(9, 19, 31, 121));  // round(0.5) = 1 mm on every side
}

}  // namespace
