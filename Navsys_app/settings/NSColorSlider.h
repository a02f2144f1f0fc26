#pragma once
// The vertical slider of the settings screens: a byte value from 0 (bottom)
// to 255 (top). The route colour screen draws it as a colour strip: a
// palette from red through yellow, green, cyan and blue to magenta, then a
// ramp from white to black, with a marker at the value; a value stands for a
// colour and a colour can be turned back into a value.
//
// The strip is the slider's rectangle less 30 % of its width left and right
// and 12.5 % of its height at the top and bottom, moved down by 6.5 % of the
// height when there is a label. Positions and sizes are in millimetres.

#include "NSGraphContext.h"
#include "NSGraphTypes.h"
#include "NSString.h"

#include <cstdint>

namespace navsys {

struct SSlider {
    CString label;
    uint8_t value = 0;
    bool pressed = false;
    bool enabled = true;
    TRect rect;

    // Asks for a redraw of the rectangle grown by the pressed frame width.
    void invalidate() const;
    void setRect(const TRect& area) { rect = area; }
    // The value under a point: 255 at the strip's top edge and above, 0 at
    // its bottom edge and below.
    int hitTest(const TPoint<float>& point) const;
    void draw(CGraphContext& context) const;
    TRect strip() const;
};

// The palette at position p of w (0 at the top), each component 0..1.
float paletteRed(float p, float w);
float paletteGreen(float p, float w);
float paletteBlue(float p, float w);
SColor paletteColorOfValue(int value);
int paletteValueOfColor(float red, float green, float blue);

}  // namespace navsys
