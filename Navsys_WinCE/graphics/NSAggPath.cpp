#include "NSAggPath.h"

#include <cmath>

namespace navsys {

namespace {

constexpr float pi = 3.1415927f;

// Whether the arc from a0 to a1, run in the given direction, spans more than
// half a turn.
bool isLargeArc(float sweep, bool decreasing)
{
    if (sweep > -pi && sweep < pi)
        return decreasing ? sweep > 0 : sweep <= 0;
    return decreasing ? sweep < 0 : sweep >= 0;
}

}  // namespace

void CAggPath::clear() { m_storage.remove_all(); }

void CAggPath::beginPath()
{
    clear();
    m_storage.start_new_path();
}

void CAggPath::closePath() { m_storage.close_polygon(); }

void CAggPath::moveTo(float x, float y) { m_storage.move_to(x, y); }

void CAggPath::lineTo(float x, float y) { m_storage.line_to(x, y); }

void CAggPath::quadTo(float cx, float cy, float x, float y) { m_storage.curve3(cx, cy, x, y); }

void CAggPath::curveTo(float c1x, float c1y, float c2x, float c2y, float x, float y)
{
    m_storage.curve4(c1x, c1y, c2x, c2y, x, y);
}

void CAggPath::arc(float cx, float cy, float radius, float startAngle, float endAngle, bool decreasing)
{
    const float startX = float(cx + radius * std::cos(double(startAngle)));
    const float startY = float(cy + radius * std::sin(double(startAngle)));
    const float endX = float(cx + radius * std::cos(double(endAngle)));
    const float endY = float(cy + radius * std::sin(double(endAngle)));
    // No move-to, even on an empty path: an arc continues what came before.
    m_storage.line_to(startX, startY);
    m_storage.arc_to(radius, radius, 0, isLargeArc(endAngle - startAngle, decreasing), !decreasing, endX, endY);
}

void CAggPath::addEllipse(const TRect& rect)
{
    // Start 0.02 units below the rightmost point so that start and end of
    // the arc differ; the arc then runs clockwise almost once round.
    const float x = rect.x + rect.width;
    const float startY = rect.y + rect.height / 2 + 0.02f;
    m_storage.move_to(x, startY);
    m_storage.arc_to(rect.width / 2, rect.height / 2, 0, true, true, x, startY - 0.02f);
}

void CAggPath::addRect(const TRect& rect)
{
    m_storage.move_to(rect.x, rect.y);
    m_storage.line_rel(rect.width, 0);
    m_storage.line_rel(0, rect.height);
    m_storage.line_rel(-rect.width, 0);
    m_storage.line_rel(0, -rect.height);
}

void CAggPath::addRoundRect(const TRect& rect, float radiusRatio, float controlRatio)
{
    const float x = rect.x, y = rect.y, w = rect.width, h = rect.height;
    const float d = radiusRatio * (h < w ? h : w);
    const float e = controlRatio * d;
    moveTo(x, y + d);
    curveTo(x, y + e, x + e, y, x + d, y);
    lineTo(x + w - d, y);
    curveTo(x + w - e, y, x + w, y + e, x + w, y + d);
    lineTo(x + w, y + h - d);
    curveTo(x + w, y + h - e, x + w - e, y + h, x + w - d, y + h);
    lineTo(x + d, y + h);
    curveTo(x + e, y + h, x, y + h - e, x, y + h - d);
    closePath();
}

}  // namespace navsys
