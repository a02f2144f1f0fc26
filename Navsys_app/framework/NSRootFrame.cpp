/*
 * Tracks which frame below this root holds the stylus capture: requests made while a tap is being
 * delivered wait in m_PendingCapture, and applyCapture applies them once the outermost
 * dispatchMouse returns.
 */
#include "NSRootFrame.h"

namespace navsys {

NS_IMPLEMENT_CLASS(CRootFrame, "navsys.frame.root", CFrame)

CRootFrame::CRootFrame() : m_pCaptureFrame(nullptr), m_nTapDepth(0), m_bCapturePending(false) {}

CRootFrame::~CRootFrame() = default;

void CRootFrame::setCaptureFrame(CFrame* frame)
{
    // The latest request wins. A null request is held too, so giving back the capture also waits.
    if (m_nTapDepth > 0) {
        m_bCapturePending = true;
        m_PendingCapture.assign(frame);
        return;
    }
    applyCapture(frame);
}

void CRootFrame::applyCapture(CFrame* frame)
{
    // Only a frame still below this root may hold its capture.
    if (frame && frame->getRoot().get() != this)
        frame = nullptr;
    if (m_pCaptureFrame && m_pCaptureFrame != frame)
        m_pCaptureFrame->m_bCaptured = false;
    m_pCaptureFrame = frame;
    if (frame)
        frame->m_bCaptured = true;
}

void CRootFrame::frameRemoved(CFrame* frame)
{
    for (const CFrame* f = m_pCaptureFrame; f; f = f->m_pParent) {
        if (f == frame) {
            applyCapture(nullptr);
            return;
        }
    }
}

void CRootFrame::dispatchMouse(int kind, const TPoint<float>& point)
{
    const TObjRef<CFrame> start(m_pCaptureFrame ? m_pCaptureFrame : static_cast<CFrame*>(this));
    ++m_nTapDepth;
    // The qualified call always runs the CFrame delivery and never this override again, even when
    // start is the root itself.
    start->CFrame::dispatchMouse(kind, point);
    // A nested delivery leaves the held request for the outermost one.
    if (--m_nTapDepth > 0 || !m_bCapturePending)
        return;
    m_bCapturePending = false;
    const TObjRef<CFrame> requested = m_PendingCapture;
    m_PendingCapture.reset();
    applyCapture(requested.get());
}

}  // namespace navsys
