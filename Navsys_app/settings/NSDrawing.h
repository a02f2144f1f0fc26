#pragma once
// Drawing helpers shared by the settings widgets and the screens above them.

#include "NSGraphContext.h"
#include "NSString.h"

namespace navsys {

// Adds a rounded rectangle to the context's current path and draws it:
// mode 1 fills, 2 strokes, 3 does both.
void drawRoundedRect(CGraphContext& context, const TRect& rect, float radiusRatio, float controlRatio, int mode);

// Selects "Tahoma" at the largest size, from the given one down in steps of
// 0.1 and not below smallest, at which the text is no wider than limit;
// leaves that size in size (and selected) and answers the text's width.
float fitTextToWidth(CGraphContext& context, const CString& text, float& size, float limit, float smallest);

}  // namespace navsys
