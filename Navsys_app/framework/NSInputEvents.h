#pragma once
// Stylus and key input as events.
//
// Stylus down and up reach the application object at once; moves and keys
// travel the main queue (CBaseApp). Neither mouse nor keyboard events drive
// state-machine transitions: taps go down the frame tree to the states'
// onMouse, keys to the states' onKey, and a keyboard event is the one event
// that is ever marked handled. Positions are in drawing units.

#include "NSEvent.h"
#include "NSGraphTypes.h"

#include <cstdint>

namespace navsys {

class CMouseEvent : public CEvent {
    NS_DECLARE_CLASS(CMouseEvent)

    enum Kind : std::int32_t { kindDown = 1, kindUp = 2, kindMove = 3 };
    // Which points are set.
    enum Format : std::int32_t { formatOne = 0, formatTwo = 1, formatThree = 3 };

    CMouseEvent() : m_nKind(0), m_nFormat(formatOne) {}

    void set(std::int32_t kind, float x, float y);
    void set(std::int32_t kind, const TPoint<float>& first, const TPoint<float>& second);
    void set(std::int32_t kind, const TPoint<float>& first, const TPoint<float>& second,
             const TPoint<float>& third);

    std::int32_t getKind() const { return m_nKind; }
    std::int32_t getFormat() const { return m_nFormat; }
    const TPoint<float>& getPoint() const { return m_Points[0]; }
    // index 0..2 (any other index reads the first point); points beyond the
    // format hold whatever an earlier set left.
    const TPoint<float>& getPoint(int index) const
    {
        return index > 0 && index < 3 ? m_Points[index] : m_Points[0];
    }

private:
    std::int32_t m_nKind;
    std::int32_t m_nFormat;
    TPoint<float> m_Points[3];
};

class CKbdEvent : public CEvent {
    NS_DECLARE_CLASS(CKbdEvent)

    // kind: code is a key code, or a character.
    enum Kind : std::int32_t { kindKeyCode = 0, kindCharacter = 1 };

    CKbdEvent() : m_nAction(0), m_nKind(kindKeyCode), m_nCode(0) {}

    void set(std::int32_t kind, std::int32_t action, std::int32_t code);

    // Screens act on key codes only when the action is 1.
    std::int32_t getAction() const { return m_nAction; }
    std::int32_t getKind() const { return m_nKind; }
    std::int32_t getCode() const { return m_nCode; }

private:
    std::int32_t m_nAction;
    std::int32_t m_nKind;
    std::int32_t m_nCode;
};

// Known to the registry; nothing produces or handles it.
class CJoystickEvent : public CEvent {
    NS_DECLARE_CLASS(CJoystickEvent)

    CJoystickEvent() : m_nFirst(-1), m_nSecond(-1) { setFlags(FLAG_FSM); }

    std::int32_t getFirst() const { return m_nFirst; }
    std::int32_t getSecond() const { return m_nSecond; }

private:
    std::int32_t m_nFirst;
    std::int32_t m_nSecond;
};

}  // namespace navsys
