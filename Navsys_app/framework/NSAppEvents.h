#pragma once
// The events addressed to the application object rather than to one screen,
// and those that open wizard pages and take screenshots through a root.
//
// All are short-lived: made by the sender, held by the queue until delivered
// (or due), released after their handlers ran. Only CBackEvent,
// CScreenSizeOpen, CSelectDeviceOpen, CFinit and CCaptureScreenEvent drive
// state-machine transitions (CEvent::FLAG_FSM).

#include "NSEvent.h"

#include <cstdint>

namespace navsys {

// Posted to mainEQ; the application runs onClose and closes the main window.
class CCloseAppEvent : public CEvent {
    NS_DECLARE_CLASS(CCloseAppEvent)
};

// Posted to mainEQ; shows or hides the main window.
class CShowAppEvent : public CEvent {
    NS_DECLARE_CLASS(CShowAppEvent)

    explicit CShowAppEvent(bool show = true) : m_bShow(show) {}
    bool isShow() const { return m_bShow; }

private:
    bool m_bShow;
};

// Posted to mainEQ; one of the four root commands of the application object.
class CChangeRoot : public CEvent {
    NS_DECLARE_CLASS(CChangeRoot)

    // Any other command value is accepted and ignored.
    enum Command : std::int32_t {
        cmdChange = 1,  // replace the current root, empty the root stack
        cmdEnter = 2,   // cover the current root and push it
        cmdLeave = 3,   // back to the root below
        cmdUnwind = 4,  // back to the bottom root
    };

    CChangeRoot() : m_nCommand(0), m_pRootClass(nullptr) {}
    // rootClass is null for leave and unwind; event may be empty and goes to
    // the root that is current afterwards.
    CChangeRoot(std::int32_t command, const CClassInfo* rootClass, const TObjRef<CEvent>& event)
        : m_nCommand(command), m_pRootClass(rootClass), m_Event(event)
    {
    }

    std::int32_t getCommand() const { return m_nCommand; }
    const CClassInfo* getRootClass() const { return m_pRootClass; }
    const TObjRef<CEvent>& getEvent() const { return m_Event; }

private:
    std::int32_t m_nCommand;
    const CClassInfo* m_pRootClass;
    TObjRef<CEvent> m_Event;
};

// Posted into their own root by screens whose back button was tapped.
class CBackEvent : public CEvent {
    NS_DECLARE_CLASS(CBackEvent)
    CBackEvent() { setFlags(FLAG_FSM); }
};

// Posted to mainEQ; the screen diagonal in inches sets the resolution.
class CScreenSize : public CEvent {
    NS_DECLARE_CLASS(CScreenSize)

    explicit CScreenSize(float diagonal = 0.0f) : m_fDiagonal(diagonal) {}
    float getDiagonal() const { return m_fDiagonal; }

private:
    float m_fDiagonal;
};

// Opens the screen-size page of the settings; the page reads the flag.
class CScreenSizeOpen : public CEvent {
    NS_DECLARE_CLASS(CScreenSizeOpen)

    explicit CScreenSizeOpen(bool flag = false) : m_bFlag(flag) { setFlags(FLAG_FSM); }
    bool getFlag() const { return m_bFlag; }

private:
    bool m_bFlag;
};

// Opens the device-selection page of the settings.
class CSelectDeviceOpen : public CEvent {
    NS_DECLARE_CLASS(CSelectDeviceOpen)
    CSelectDeviceOpen() { setFlags(FLAG_FSM); }
};

// Posted to mainEQ by the start-up loader when it finishes; the application
// builds its user interface.
class CFinit : public CEvent {
    NS_DECLARE_CLASS(CFinit)
    CFinit() { setFlags(FLAG_FSM); }
};

// Posted into the map root: save a screenshot.
class CCaptureScreenEvent : public CEvent {
    NS_DECLARE_CLASS(CCaptureScreenEvent)
    CCaptureScreenEvent() { setFlags(FLAG_FSM); }
};

}  // namespace navsys
