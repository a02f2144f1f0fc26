/*
 * Helpers for the settings widgets: one fills or strokes a rounded rectangle path, the other
 * shrinks a font until a text fits.
 */
#include "NSDrawing.h"

namespace navsys {

void drawRoundedRect(CGraphContext& context, const TRect& rect, float radiusRatio, float controlRatio, int mode) {
    context.addRoundRect(rect, radiusRatio, controlRatio);
    context.drawPath(mode);
}

float fitTextToWidth(CGraphContext& context, const CString& text, float& size, float limit, float smallest) {
    constexpr float step = 0.1f;
    for (;;) {
        context.selectFont("Tahoma", size);
        const float width = context.getTextWidth(text.c_str(), text.byteSize());
        // The loop also stops when one more step would go below smallest, so the returned width
        // can still exceed limit.
        if (width <= limit || size - step < smallest)
            return width;
        size -= step;
    }
}

}  // namespace navsys
