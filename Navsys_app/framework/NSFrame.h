#pragma once
// A frame of a screen: a rectangle with an optional drawer, an optional
// screen state machine and child frames, under a root frame.
//
// Tree: a frame owns its first child and its next sibling (counted), so the
// children form the chain first child, next, next, ...; the parent link is
// raw and does not count. A frame is never below itself. Rectangles are in screen coordinates (drawing units); children are
// not clipped to their parent.
// Machines: a frame's machine points back at the frame. The machines of
// frames added under a root (and of a root itself) are attached to the
// root's queue; deeper frames' machines attach only when their own frames are
// added or given a machine under a root, so trees are built from the root
// down. Removing a frame detaches the machines of the removed frames.
// Capture: at most one frame per root holds it (hasCapture), and it is the
// root's capture frame; taps then start at that frame wherever they land.
// All of it runs on the main drawing thread under its lock; nothing here
// locks.

#include "NSFrameDrawer.h"
#include "NSGraphTypes.h"

namespace navsys {

class CFrameFSM;
class CRootFrame;

class CFrame : public CObject {
    NS_DECLARE_CLASS(CFrame)

    CFrame();
    ~CFrame() override;
    CFrame(const CFrame&) = delete;
    CFrame& operator=(const CFrame&) = delete;
    CFrame(CFrame&&) = delete;
    CFrame& operator=(CFrame&&) = delete;

    void setRect(const TRect& rect) { m_Rect = rect; }
    const TRect& getRect() const { return m_Rect; }

    // Replaces the drawer; nothing else happens.
    void setDrawer(const TObjRef<CFrameDrawer>& drawer) { m_Drawer = drawer; }
    const TObjRef<CFrameDrawer>& getDrawer() const { return m_Drawer; }

    // Replaces the machine (empty removes it): the old one is detached from
    // the root's queue, the new one attached when the frame is under a root.
    // The machine is not started here.
    void setFSM(const TObjRef<CFrameFSM>& machine);
    const TObjRef<CFrameFSM>& getFSM() const { return m_FSM; }

    // Appends the child, together with the siblings that follow it, as the
    // last children; a child under another parent is moved with its
    // followers. Refused (with a warning) for empty, this frame or one of its
    // ancestors.
    void addChild(const TObjRef<CFrame>& child);
    // Unlinks the child (and, withFollowers, every sibling after it) when it
    // is a child of this frame; nothing otherwise.
    void removeChild(const TObjRef<CFrame>& child, bool withFollowers);

    // The nearest root frame on the way up from this frame (itself included).
    TObjRef<CRootFrame> getRoot() const;
    TObjRef<CFrame> getParent() const;
    TObjRef<CFrame> getNext() const { return m_Next; }
    TObjRef<CFrame> getFirstChild() const { return m_FirstChild; }

    // Depth-first (frame, first child's subtree, next sibling's subtree): a
    // frame whose drawer, or machine, is exactly of the class.
    TObjRef<CFrame> findByDrawerClass(const CClassInfo* info) const;
    TObjRef<CFrame> findByMachineClass(const CClassInfo* info) const;

    // Asks for a redraw of the frame's rectangle when the value changes and
    // redraw is set.
    void setVisible(bool visible, bool redraw);
    bool isVisible() const { return m_bVisible; }

    // Take or give back the stylus capture of the root; nothing under no
    // root. Within a tap's delivery the change applies when it ends.
    void setCapture();
    void releaseCapture();
    bool hasCapture() const { return m_bCaptured; }

    // Paints the frame and its subtree: its drawer, its machine's current
    // drawer, then the children in chain order. An invisible frame hides its
    // subtree.
    void draw(CGraphContext* context);
    // Offers a tap to the subtree, children first; true when a machine
    // consumed it.
    bool dispatchMouse(int kind, const TPoint<float>& point);

private:
    friend class CRootFrame;

    bool isAncestorOrSelf(const CFrame* frame) const;
    CFrame* lastChild() const;
    // Installs and attaches the machines of the chain starting at first.
    static void attachChain(CFrame* first, const TObjRef<CRootFrame>& root);
    static void detachFrame(CFrame* frame, const TObjRef<CRootFrame>& root);
    bool dispatchToChildren(int kind, const TPoint<float>& point);
    TObjRef<CFrame> findFirst(bool (*match)(const CFrame&, const CClassInfo*),
                              const CClassInfo* info) const;

    CFrame* m_pParent;
    TObjRef<CFrame> m_Next;
    TObjRef<CFrame> m_FirstChild;
    TObjRef<CFrameFSM> m_FSM;
    TObjRef<CFrameDrawer> m_Drawer;
    TRect m_Rect;
    bool m_bCaptured;
    bool m_bVisible;
};

}  // namespace navsys
