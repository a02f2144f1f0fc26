/*
 * Routes keys, taps, show events and drawer updates between a screen machine and its current frame
 * state. On each state change, stateChanged detaches the previous state's owner link, adopts the
 * new state only if it is a CFrameState, records that state's drawer and may ask for a redraw.
 * finished and the destructor clear the same links. Keys and taps try the current state first and
 * fall back to the machine. Events a state posts travel through the machine to the root above its
 * frame.
 */
#include "NSFrameFSM.h"

#include "NSBaseApp.h"
#include "NSFrame.h"
#include "NSInputEvents.h"
#include "NSRootFrame.h"

namespace navsys {

NS_IMPLEMENT_ABSTRACT_CLASS(CFrameState, "navsys.state.frame", CFSMstate)
NS_IMPLEMENT_ABSTRACT_CLASS(CFrameFSM, "navsys.fsm.frame", CFSM)
NS_IMPLEMENT_CLASS(CShowFrame, "navsys.event.showframe", CEvent)

// ---- CFrameState -------------------------------------------------------------

bool CFrameState::onMouse(int, const TPoint<float>&)
{
    return false;
}

bool CFrameState::onKey(int, int, int)
{
    return false;
}

void CFrameState::updateDrawer(TObjRef<CFrameDrawer>&) {}

bool CFrameState::redrawOnEnter()
{
    return true;
}

void CFrameState::postEvent(const TObjRef<CEvent>& event)
{
    if (m_pOwner)
        m_pOwner->postEvent(event);
}

TObjRef<CFrame> CFrameState::getFrame() const
{
    return TObjRef<CFrame>(m_pOwner ? m_pOwner->getFrame() : nullptr);
}

TObjRef<CFrameDrawer> CFrameState::getFrameDrawer() const
{
    return m_pOwner ? m_pOwner->getFrameDrawer() : TObjRef<CFrameDrawer>();
}

// ---- CFrameFSM ---------------------------------------------------------------

CFrameFSM::CFrameFSM() : m_pFrame(nullptr) {}

CFrameFSM::~CFrameFSM()
{
    stop();
    forgetState();
}

const CClassInfo* const* CFrameFSM::rootHandlerClasses(int& count)
{
    static const CClassInfo* const classes[] = {CShowFrame::classInfo(), CKbdEvent::classInfo()};
    // The count must match the array; attachToRoot and detachFromRoot both read it, so install and
    // removal cover the same classes.
    count = 2;
    return classes;
}

TObjRef<CFrameState> CFrameFSM::getCurrentFrameState() const
{
    // A stopped or finished machine hides its last state from keys, taps and drawer updates.
    return isRunning() ? m_State : TObjRef<CFrameState>();
}

void CFrameFSM::handle(const TObjRef<CEvent>& event)
{
    if (!event.isValid())
        return;
    if (event->isKindOf(CKbdEvent::classInfo())) {
        const TObjRef<CFrameState> state = getCurrentFrameState();
        const TObjRef<CKbdEvent> key(event);
        // Only a consumed key is flagged handled and kept from CFSM::handle; an unconsumed key
        // falls through to it.
        if (state.isValid() && state->onKey(key->getAction(), key->getKind(), key->getCode())) {
            event->setFlags(CEvent::FLAG_HANDLED);
            return;
        }
    } else if (event->isKindOf(CShowFrame::classInfo())) {
        const TObjRef<CShowFrame> show(event);
        // The match is exact, so a machine of a derived class ignores an event aimed at its base;
        // either way show events never reach CFSM::handle.
        if (show->getTarget() == getClassInfo() && m_pFrame)
            m_pFrame->setVisible(show->isShow(), show->isRedraw());
        return;
    }
    CFSM::handle(event);
}

void CFrameFSM::forgetState()
{
    if (m_State.isValid())
        m_State->m_pOwner = nullptr;
    m_State.reset();
    m_CurrentDrawer.reset();
}

void CFrameFSM::stateChanged(const TObjRef<CFSMstate>& state)
{
    forgetState();
    // Casting construction leaves m_State empty when the new state is not a CFrameState; then no
    // drawer is recorded.
    m_State = TObjRef<CFrameState>(state);
    if (m_State.isValid()) {
        m_CurrentDrawer = m_State->m_Drawer;
        m_State->m_pOwner = this;
    }
    if (m_pFrame && m_State.isValid() && m_State->redrawOnEnter())
        CBaseApp::SetNeedsDisplay();
}

void CFrameFSM::finished()
{
    forgetState();
}

bool CFrameFSM::onMouse(int, const TPoint<float>&)
{
    return false;
}

void CFrameFSM::updateDrawer(TObjRef<CFrameDrawer>&) {}

void CFrameFSM::attachToRoot(const TObjRef<CRootFrame>& root)
{
    int count = 0;
    const CClassInfo* const* classes = rootHandlerClasses(count);
    root->installHandler(TObjRef<CEventHandler>(this), count, classes);
}

void CFrameFSM::detachFromRoot(const TObjRef<CRootFrame>& root)
{
    int count = 0;
    const CClassInfo* const* classes = rootHandlerClasses(count);
    root->removeHandler(TObjRef<CEventHandler>(this), count, classes);
}

void CFrameFSM::postEvent(const TObjRef<CEvent>& event)
{
    const TObjRef<CRootFrame> root = m_pFrame ? m_pFrame->getRoot() : TObjRef<CRootFrame>();
    if (root.isValid())
        root->postEvent(event);
}

TObjRef<CFrameDrawer> CFrameFSM::getFrameDrawer() const
{
    return m_pFrame ? m_pFrame->getDrawer() : TObjRef<CFrameDrawer>();
}

bool CFrameFSM::dispatchMouse(int kind, const TPoint<float>& point)
{
    const TObjRef<CFrameState> state = getCurrentFrameState();
    if (state.isValid() && state->onMouse(kind, point))
        return true;
    return onMouse(kind, point);
}

void CFrameFSM::prepareDrawer(TObjRef<CFrameDrawer>& frameDrawer)
{
    // The machine adjusts the drawer first, so the state's updateDrawer sees that change and can
    // override it.
    updateDrawer(frameDrawer);
    const TObjRef<CFrameState> state = getCurrentFrameState();
    if (state.isValid())
        state->updateDrawer(frameDrawer);
}

}  // namespace navsys
