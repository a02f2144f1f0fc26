/*
 * Registers the three input event classes and fills mouse and keyboard events in place.
 */
#include "NSInputEvents.h"

namespace navsys {

NS_IMPLEMENT_CLASS(CMouseEvent, "navsys.event.mouse", CEvent)
NS_IMPLEMENT_CLASS(CKbdEvent, "navsys.event.keyboard", CEvent)
NS_IMPLEMENT_CLASS(CJoystickEvent, "navsys.event.joystick", CEvent)

void CMouseEvent::set(std::int32_t kind, float x, float y)
{
    m_nKind = kind;
    m_nFormat = formatOne;
    // Only the points the format names are written; the others keep earlier values.
    m_Points[0] = TPoint<float>(x, y);
}

void CMouseEvent::set(std::int32_t kind, const TPoint<float>& first, const TPoint<float>& second)
{
    m_nKind = kind;
    m_nFormat = formatTwo;
    m_Points[0] = first;
    m_Points[1] = second;
}

void CMouseEvent::set(std::int32_t kind, const TPoint<float>& first, const TPoint<float>& second,
                      const TPoint<float>& third)
{
    m_nKind = kind;
    // The three-point format is 3, not 2, so format values do not count points.
    m_nFormat = formatThree;
    m_Points[0] = first;
    m_Points[1] = second;
    m_Points[2] = third;
}

void CKbdEvent::set(std::int32_t kind, std::int32_t action, std::int32_t code)
{
    // Kind comes first here, while onKey receives action first.
    m_nKind = kind;
    m_nAction = action;
    m_nCode = code;
}

}  // namespace navsys
