/*
 * Implements the frame tree: linking and unlinking children, keeping frames' machines attached to
 * the queue of the root above them, depth-first search, painting and tap delivery. Children are
 * reached through counted first-child and next links, while parent links are raw, so each change
 * updates both and clears parent links that would outlive their target. When frames join or leave
 * a tree under a root, attachChain and detachFrame install and attach, or detach and remove, their
 * machines.
 */
#include "NSFrame.h"

#include "NSBaseApp.h"
#include "NSFrameFSM.h"
#include "NSRootFrame.h"
#include "navcore_log.h"

namespace navsys {

NS_IMPLEMENT_CLASS(CFrame, "navsys.frame", CObject)

CFrame::CFrame() : m_pParent(nullptr), m_bCaptured(false), m_bVisible(true) {}

CFrame::~CFrame()
{
    // The machine keeps a raw pointer back to this frame, so it is cleared before the frame goes.
    if (m_FSM.isValid())
        m_FSM->m_pFrame = nullptr;
    // The children's parent link must not outlive this frame.
    for (CFrame* child = m_FirstChild.get(); child; child = child->m_Next.get())
        child->m_pParent = nullptr;
}

void CFrame::setFSM(const TObjRef<CFrameFSM>& machine)
{
    // The root is looked up once and serves both the detach of the old machine and the attach of
    // the new one.
    const TObjRef<CRootFrame> root = getRoot();
    if (m_FSM.isValid() && m_FSM != machine) {
        // A counted copy keeps the old machine alive until its back pointer is cleared, even
        // though m_FSM is replaced below.
        const TObjRef<CFrameFSM> old = m_FSM;
        // The old machine is detached from the root before its handlers are removed, the reverse
        // of the attach order below.
        if (root.isValid()) {
            old->detachFromRoot(root);
            old->removeHandlers(root->getQueue());
        }
        old->m_pFrame = nullptr;
    }
    m_FSM = machine;
    if (!m_FSM.isValid())
        return;
    m_FSM->m_pFrame = this;
    if (root.isValid()) {
        m_FSM->installHandlers(root->getQueue());
        m_FSM->attachToRoot(root);
    }
}

bool CFrame::isAncestorOrSelf(const CFrame* frame) const
{
    // Walks up parent links from this frame, so a frame counts as its own ancestor; addChild uses
    // this to refuse cycles.
    for (const CFrame* f = this; f; f = f->m_pParent)
        if (f == frame)
            return true;
    return false;
}

CFrame* CFrame::lastChild() const
{
    CFrame* last = m_FirstChild.get();
    while (last && last->m_Next.isValid())
        last = last->m_Next.get();
    return last;
}

void CFrame::attachChain(CFrame* first, const TObjRef<CRootFrame>& root)
{
    // Only the frames of the chain are visited, not their children.
    for (CFrame* frame = first; frame; frame = frame->m_Next.get()) {
        const TObjRef<CFrameFSM> machine = frame->m_FSM;
        if (!machine.isValid())
            continue;
        machine->installHandlers(root->getQueue());
        machine->attachToRoot(root);
    }
}

void CFrame::detachFrame(CFrame* frame, const TObjRef<CRootFrame>& root)
{
    const TObjRef<CFrameFSM> machine = frame->m_FSM;
    if (!machine.isValid())
        return;
    machine->detachFromRoot(root);
    machine->removeHandlers(root->getQueue());
}

void CFrame::addChild(const TObjRef<CFrame>& child)
{
    // Adding this frame or one of its ancestors would make a cycle of counted links.
    if (!child.isValid() || isAncestorOrSelf(child.get())) {
        se_log_warn("navsys::CFrame::addChild(%s): refused, it would not make a tree",
                    child.isValid() ? child->getClassName() : "null");
        return;
    }
    // The child and its followers leave the old parent first, which detaches their machines from
    // that root. Re-adding child B of A, B, C removes B and C and appends them again, leaving A,
    // B, C.
    if (CFrame* parent = child->m_pParent)
        parent->removeChild(child, true);
    // Every frame of the moved chain gets this parent, not only the first.
    for (CFrame* frame = child.get(); frame; frame = frame->m_Next.get())
        frame->m_pParent = this;
    if (CFrame* last = lastChild())
        last->m_Next = child;
    else
        m_FirstChild = child;
    const TObjRef<CRootFrame> root = getRoot();
    if (root.isValid())
        attachChain(child.get(), root);
}

void CFrame::removeChild(const TObjRef<CFrame>& child, bool withFollowers)
{
    if (!child.isValid() || child->m_pParent != this)
        return;
    // Walks the owning links (the first-child link, then each next link) so the one holding the
    // child can be rewritten in place.
    TObjRef<CFrame>* link = &m_FirstChild;
    while (link->isValid() && *link != child)
        link = &(*link)->m_Next;
    if (!link->isValid())
        return;
    // Held here: the link that owned the child is about to let it go.
    const TObjRef<CFrame> removed = child;
    if (withFollowers) {
        // Cutting the link drops the child and its followers from this chain together; removed
        // still reaches them through its next link.
        link->reset();
    } else {
        *link = removed->m_Next;
        removed->m_Next.reset();
    }
    // getRoot below starts from this frame, so it still finds the root that the removed frames
    // were under.
    for (CFrame* frame = removed.get(); frame; frame = frame->m_Next.get())
        frame->m_pParent = nullptr;
    const TObjRef<CRootFrame> root = getRoot();
    if (!root.isValid())
        return;
    // Each removed frame's machine is detached and the root is told of the removal, in chain
    // order.
    for (CFrame* frame = removed.get(); frame; frame = frame->m_Next.get()) {
        detachFrame(frame, root);
        root->frameRemoved(frame);
    }
}

TObjRef<CRootFrame> CFrame::getRoot() const
{
    // isKindOf accepts derived classes too; the const_cast makes a counted reference from a const
    // frame.
    for (const CFrame* frame = this; frame; frame = frame->m_pParent)
        if (frame->isKindOf(CRootFrame::classInfo()))
            return TObjRef<CRootFrame>(const_cast<CFrame*>(frame));
    return TObjRef<CRootFrame>();
}

TObjRef<CFrame> CFrame::getParent() const
{
    return TObjRef<CFrame>(m_pParent);
}

TObjRef<CFrame> CFrame::findFirst(bool (*match)(const CFrame&, const CClassInfo*),
                                  const CClassInfo* info) const
{
    // A null class gives empty at once, before match is tried.
    if (!info)
        return TObjRef<CFrame>();
    if (match(*this, info))
        return TObjRef<CFrame>(const_cast<CFrame*>(this));
    // Pre-order: this frame, then its first child's subtree (which continues along that child's
    // siblings), then this frame's next sibling.
    if (m_FirstChild.isValid()) {
        TObjRef<CFrame> found = m_FirstChild->findFirst(match, info);
        if (found.isValid())
            return found;
    }
    return m_Next.isValid() ? m_Next->findFirst(match, info) : TObjRef<CFrame>();
}

TObjRef<CFrame> CFrame::findByDrawerClass(const CClassInfo* info) const
{
    return findFirst(
        [](const CFrame& f, const CClassInfo* i) { return f.m_Drawer.isValid() && f.m_Drawer->isA(i); },
        info);
}

TObjRef<CFrame> CFrame::findByMachineClass(const CClassInfo* info) const
{
    return findFirst(
        [](const CFrame& f, const CClassInfo* i) { return f.m_FSM.isValid() && f.m_FSM->isA(i); }, info);
}

void CFrame::setVisible(bool visible, bool redraw)
{
    // The rectangle is marked for redraw only on a real change with redraw set; the flag is stored
    // either way.
    if (visible != m_bVisible && redraw)
        CBaseApp::SetNeedsDisplay(m_Rect);
    m_bVisible = visible;
}

void CFrame::setCapture()
{
    const TObjRef<CRootFrame> root = getRoot();
    if (root.isValid())
        root->setCaptureFrame(this);
}

void CFrame::releaseCapture()
{
    const TObjRef<CRootFrame> root = getRoot();
    if (root.isValid())
        root->clearCaptureFrame();
}

void CFrame::draw(CGraphContext* context)
{
    if (!m_bVisible)
        return;
    const int identity = CFrameDrawer::contextIdentity(context);
    // Counted copy: the machine stays alive through prepareDrawer and drawing even if m_FSM is
    // replaced meanwhile.
    const TObjRef<CFrameFSM> machine = m_FSM;
    if (m_Drawer.isValid()) {
        if (machine.isValid())
            machine->prepareDrawer(m_Drawer);
        // The machine or its state may have replaced or dropped the drawer.
        const TObjRef<CFrameDrawer> drawer = m_Drawer;
        if (drawer.isValid()) {
            drawer->checkContext(identity, context);
            drawer->draw(m_Rect, context);
        }
    }
    // The state's drawer paints over the frame's drawer, and the children paint over both.
    if (machine.isValid()) {
        const TObjRef<CFrameDrawer> stateDrawer = machine->getCurrentDrawer();
        if (stateDrawer.isValid()) {
            stateDrawer->checkContext(identity, context);
            stateDrawer->draw(m_Rect, context);
        }
    }
    // Each child is held counted while it draws, and its next link is read only after its draw.
    for (TObjRef<CFrame> child = m_FirstChild; child.isValid(); child = child->m_Next)
        child->draw(context);
}

bool CFrame::dispatchToChildren(int kind, const TPoint<float>& point)
{
    TObjRef<CFrame> child = m_FirstChild;
    // The first child is offered every tap; it may hold children that lie
    // outside its own rectangle.
    if (!child.isValid() || child->dispatchMouse(kind, point))
        return child.isValid();
    for (child = child->m_Next; child.isValid(); child = child->m_Next)
        if (child->m_Rect.contains(point) && child->dispatchMouse(kind, point))
            return true;
    return false;
}

bool CFrame::dispatchMouse(int kind, const TPoint<float>& point)
{
    // A captured frame receives taps even while invisible.
    if (!m_bVisible && !m_bCaptured)
        return false;
    if (dispatchToChildren(kind, point))
        return true;
    const TObjRef<CFrameFSM> machine = m_FSM;
    // The frame's own machine sees only taps that no child consumed, and only inside its rectangle
    // unless the frame holds capture.
    if (machine.isValid() && (m_Rect.contains(point) || m_bCaptured))
        return machine->dispatchMouse(kind, point);
    return false;
}

}  // namespace navsys
