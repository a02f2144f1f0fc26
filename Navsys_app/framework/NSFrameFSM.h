#pragma once
// Screen state machines: a CFSM held by a frame, whose states (CFrameState)
// react to taps and keys and may bring the drawer the frame shows while they
// are current; and the show-frame event that hides or shows the frames of
// one machine class.
//
// CFrameFSM: frame points at the frame holding the machine (set by
// CFrame::setFSM); the current frame state is the machine's current state
// when that is a CFrameState (empty otherwise, and after the machine
// finished); the current drawer is that state's drawer as it was when the
// state became current. A frame state's owner is the machine while the state
// is current there, else null.
// Attached to a root, a machine handles the classes of its transitions plus
// CShowFrame and CKbdEvent. Everything runs on the main drawing thread.

#include "NSEvent.h"
#include "NSFSM.h"
#include "NSFrameDrawer.h"
#include "NSGraphTypes.h"

namespace navsys {

class CFrame;
class CFrameFSM;
class CRootFrame;

class CFrameState : public CFSMstate {
    NS_DECLARE_CLASS(CFrameState)

    // True when the state consumed the tap (kind: CMouseEvent::Kind).
    virtual bool onMouse(int kind, const TPoint<float>& point);
    // True when the state consumed the key; the event is then marked handled.
    virtual bool onKey(int action, int kind, int code);
    // May change (or empty) the frame's drawer before the frame draws.
    virtual void updateDrawer(TObjRef<CFrameDrawer>& frameDrawer);
    // Whether becoming current asks for a redraw of the screen.
    virtual bool redrawOnEnter();

    // Into the queue of the root above the owner's frame; nothing without an
    // owner.
    void postEvent(const TObjRef<CEvent>& event);
    TObjRef<CFrame> getFrame() const;
    TObjRef<CFrameDrawer> getFrameDrawer() const;
    CFrameFSM* getOwner() const { return m_pOwner; }

    const TObjRef<CFrameDrawer>& getDrawer() const { return m_Drawer; }
    void setDrawer(const TObjRef<CFrameDrawer>& drawer) { m_Drawer = drawer; }

protected:
    CFrameState() : m_pOwner(nullptr) {}

private:
    friend class CFrameFSM;

    CFrameFSM* m_pOwner;
    TObjRef<CFrameDrawer> m_Drawer;
};

class CFrameFSM : public CFSM {
    NS_DECLARE_CLASS(CFrameFSM)

    CFrameFSM();
    // Stops the machine and forgets its current state and drawer.
    ~CFrameFSM() override;

    // Keys go to the current state first; show-frame events act on the frame
    // and stop there; the rest (and unconsumed keys) go to CFSM::handle.
    void handle(const TObjRef<CEvent>& event) override;
    void stateChanged(const TObjRef<CFSMstate>& state) override;
    void finished() override;
    // A tap the current state did not consume.
    virtual bool onMouse(int kind, const TPoint<float>& point);
    virtual void updateDrawer(TObjRef<CFrameDrawer>& frameDrawer);
    // Installs (removes) the machine for CShowFrame and CKbdEvent in the
    // root's queue.
    virtual void attachToRoot(const TObjRef<CRootFrame>& root);
    virtual void detachFromRoot(const TObjRef<CRootFrame>& root);

    // Into the queue of the root above the machine's frame; nothing without
    // a frame or a root.
    void postEvent(const TObjRef<CEvent>& event);
    TObjRef<CFrameDrawer> getCurrentDrawer() const { return m_CurrentDrawer; }
    TObjRef<CFrameDrawer> getFrameDrawer() const;
    CFrame* getFrame() const { return m_pFrame; }
    // The current state when it is a frame state and the machine runs.
    TObjRef<CFrameState> getCurrentFrameState() const;

    // The current state's onMouse, else the machine's own.
    bool dispatchMouse(int kind, const TPoint<float>& point);
    // The machine's updateDrawer, then the current state's.
    void prepareDrawer(TObjRef<CFrameDrawer>& frameDrawer);

    // The event classes every screen machine handles beyond its transitions.
    static const CClassInfo* const* rootHandlerClasses(int& count);

private:
    friend class CFrame;

    void forgetState();

    CFrame* m_pFrame;
    // Counted, so a state removed from the machine while current never
    // dangles here.
    TObjRef<CFrameState> m_State;
    TObjRef<CFrameDrawer> m_CurrentDrawer;
};

// Shows or hides the frames whose machines are exactly of the target class.
class CShowFrame : public CEvent {
    NS_DECLARE_CLASS(CShowFrame)

    CShowFrame(const CClassInfo* target = nullptr, bool show = true, bool redraw = true)
        : m_pTarget(target), m_bShow(show), m_bRedraw(redraw)
    {
    }

    const CClassInfo* getTarget() const { return m_pTarget; }
    bool isShow() const { return m_bShow; }
    bool isRedraw() const { return m_bRedraw; }

private:
    const CClassInfo* m_pTarget;
    bool m_bShow;
    bool m_bRedraw;
};

}  // namespace navsys
