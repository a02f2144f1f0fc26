/*
 * Converts slider values to strip colours and back, and turns the slider into touch values and
 * drawing. The three palette functions split a strip of length w into sixths, using s = 6p/w so
 * that each sloped segment runs linearly between 0 and 1. paletteColorOfValue flips the value so
 * that 255 lands at position 0 (the top). paletteValueOfColor inverts the palette from the largest
 * colour component. hitTest and the marker in draw both measure from strip(), so a value taken
 * from a touch puts the marker at that height.
 */
#include "NSColorSlider.h"

#include "NSBaseApp.h"
#include "NSColorSettings.h"
#include "NSDrawing.h"

#include <cmath>

namespace navsys {

namespace {

// Range bounds as parts of the strip; each range holds its lower bound.
constexpr float sixth = 0.1667f;
constexpr float third = 0.333f;
constexpr float half = 0.5f;
constexpr float twoThirdsRed = 0.6667f;
constexpr float twoThirds = 0.667f;
constexpr float fiveSixths = 0.833f;

// A disabled slider uses these greys in place of the scheme's button colours.
const SColor disabledLine = {0.6f, 0.6f, 0.6f, 1};
const SColor disabledFill = {0.5f, 0.5f, 0.5f, 0.5f};

// Tests for the half-open range [from·w, to·w), so a position at w or beyond falls in no range and
// the palette functions answer 0.
bool inRange(float p, float w, float from, float to) { return p >= from * w && p < to * w; }

void setLineColor(CGraphContext& context, const SColor& c) { context.setLineColor(c.red, c.green, c.blue, c.alpha); }
void setFillColor(CGraphContext& context, const SColor& c) { context.setFillColor(c.red, c.green, c.blue, c.alpha); }

}  // namespace

// Going down the strip: yellow at 1/6, green at 1/3, cyan at 1/2, blue at 2/3 and magenta up to
// 5/6. All three components then jump to 1 and fall together as 6 - s, giving a white-to-black
// ramp.
float paletteRed(float p, float w) {
    const float s = 6 * p / w;
    if (inRange(p, w, 0, sixth))
        return 1;
    if (inRange(p, w, sixth, third))
        return 2 - s;
    if (inRange(p, w, third, twoThirdsRed))
        return 0;
    if (inRange(p, w, twoThirdsRed, fiveSixths))
        return s - 4;
    if (inRange(p, w, fiveSixths, 1))
        return 6 - s;
    return 0;
}

float paletteGreen(float p, float w) {
    const float s = 6 * p / w;
    if (inRange(p, w, 0, sixth))
        return s;
    if (inRange(p, w, sixth, half))
        return 1;
    if (inRange(p, w, half, twoThirds))
        return 4 - s;
    if (inRange(p, w, twoThirds, fiveSixths))
        return 0;
    if (inRange(p, w, fiveSixths, 1))
        return 6 - s;
    return 0;
}

float paletteBlue(float p, float w) {
    const float s = 6 * p / w;
    if (inRange(p, w, 0, third))
        return 0;
    if (inRange(p, w, third, half))
        return s - 2;
    if (inRange(p, w, half, fiveSixths))
        return 1;
    if (inRange(p, w, fiveSixths, 1))
        return 6 - s;
    return 0;
}

// Example: value 128 gives p = 127 and s ≈ 2.99, which falls in the 1/3..1/2 range, so the colour
// is (0, 1, 0.99), nearly cyan. Value 0 gives p = 255 = w, which is outside every range, so the
// colour is black.
SColor paletteColorOfValue(int value) {
    const float p = static_cast<float>(255 - value);
    return SColor{paletteRed(p, 255), paletteGreen(p, 255), paletteBlue(p, 255), 1};
}

int paletteValueOfColor(float red, float green, float blue) {
    int value;
    // Greys map into the white-to-black ramp at the bottom of the strip. For example, 0.5 gives
    // 21, and paletteColorOfValue(21) gives a grey of about 0.49.
    if (std::fabs(red - green) < 0.00001f && std::fabs(red - blue) < 0.00001f && std::fabs(blue - green) < 0.00001f) {
        value = static_cast<int>(red * 256 / 6);
    } else {
        const double minimum = std::fmin(red, std::fmin(green, blue));
        if (red >= green && red >= blue) {
            // Example: yellow (1, 1, 0) gives 255 + 42.67·(0 - 1)/1 ≈ 212, and pure red gives 255.
            // On the next lines, green (0, 1, 0) gives 170, cyan gives 128 and blue (0, 0, 1)
            // gives 85.
            value = green < blue ? 0 : static_cast<int>(255 + 0.1667 * 256 * (blue - green) / (red - minimum));
        } else if (green >= blue) {
            value = static_cast<int>(0.1667 * 256 * (red - blue) / (green - minimum) + 0.6668 * 256);
        } else {
            value = static_cast<int>(0.1667 * 256 * (green - red) / (blue - minimum) + 0.3334 * 256);
        }
    }
    // The mask keeps the result within 0..255.
    return value & 0xFF;
}

TRect SSlider::strip() const {
    TRect area = rect;
    area.inflate(-0.3f * rect.width, -0.125f * rect.height);
    if (!label.isEmpty())
        area.y += 0.065f * rect.height;
    return area;
}

int SSlider::hitTest(const TPoint<float>& point) const {
    const TRect area = strip();
    const float d = point.y - area.y;
    // The distance d is measured down from the strip's top, then truncated. For example, a point
    // halfway down gives 127.5, which becomes 127.
    const int value = static_cast<int>(255 * (area.height - d) / area.height);
    return value < 0 ? 0 : value > 255 ? 255 : value;
}

void SSlider::invalidate() const {
    // Rounds the pressed frame width to the nearest whole unit; for example, 1.6 grows the
    // rectangle by 2 on every side.
    const float grow = std::floor(getButtonFrameWidth(true) + 0.5f);
    TRect dirty = rect;
    dirty.inflate(grow, grow);
    CBaseApp::SetNeedsDisplay(dirty);
}

void SSlider::draw(CGraphContext& context) const {
    if (!context.getClipRect().intersects(rect))
        return;
    // A disabled slider always uses the normal frame width.
    context.setLineWidth(enabled ? getButtonFrameWidth(pressed) : getButtonFrameWidth(false));
    setLineColor(context, enabled ? getButtonFrameColor(pressed) : disabledLine);
    setFillColor(context, enabled ? getButtonFillColor(pressed) : disabledFill);
    drawRoundedRect(context, rect, 0.1f, 0.3f, CGraphContext::pathFillStroke);

    if (!label.isEmpty()) {
        setFillColor(context, enabled ? getButtonTextColor(pressed) : disabledLine);
        // Starts at about 8.3 % of the height and shrinks until the label fits 90 % of the width.
        // The label is then centred horizontally.
        float size = 0.0833749f * rect.height;
        const float width = fitTextToWidth(context, label, size, 0.9f * rect.width, 0.1f);
        context.setTextPosition(rect.x + (rect.width - width) / 2, rect.y + 0.125f * rect.height);
        context.showText(label.c_str(), label.byteSize());
    }

    const TRect area = strip();
    context.setLineWidth(0.7f);
    for (float y = area.y, p = 0; y < area.bottom(); y += 1.4f, p += 1.4f) {
        setLineColor(context, enabled ? SColor{paletteRed(p, area.height), paletteGreen(p, area.height),
                                               paletteBlue(p, area.height), 1}
                                      : disabledLine);
        context.beginPath();
        context.moveTo(area.x, y);
        context.lineTo(area.right(), y);
        context.drawPath(CGraphContext::pathStroke);
    }

    // Matches hitTest: 255 puts the marker at the strip's top and 0 at its bottom. The marker
    // ignores enabled.
    const float y = area.bottom() - area.height * value / 255;
    context.setLineWidth(getButtonFrameWidth(true));
    setLineColor(context, getButtonFrameColor(false));
    TRect marker(area.x, y, area.right(), y);
    marker.inflate(0.2f * area.width, 0.1f * area.width);
    context.drawRect(marker);
}

}  // namespace navsys
