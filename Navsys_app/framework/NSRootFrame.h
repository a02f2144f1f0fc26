#pragma once
// The top frame of a screen: it owns the event queue through which the
// machines of every frame below it receive their events, and it knows which
// of its frames holds the stylus capture.
//
// Capture: the capture frame is a frame below this root whose hasCapture is
// true; no other frame below it has that flag. While a tap is being
// delivered (dispatchMouse) a request to take or give back the capture is
// held and applied when the delivery ends, so the delivery itself always
// sees one capture state; a frame that left the root in between is not
// given the capture. Removing the frame that holds the capture (or one of
// its ancestors) clears it at once.
// Any thread may post; everything else runs on the main drawing thread.

#include "NSEventQueue.h"
#include "NSFrame.h"

namespace navsys {

class CRootFrame : public CFrame {
    NS_DECLARE_CLASS(CRootFrame)

    CRootFrame();
    // Drops queued events and handler entries, then the frame tree.
    ~CRootFrame() override;

    // Any thread.
    void postEvent(const TObjRef<CEvent>& event) { m_Queue.post(event); }
    // One pass of the root's queue; a handler may dispatch again (nested).
    void dispatch() { m_Queue.dispatch(); }
    void installHandler(const TObjRef<CEventHandler>& handler, int count,
                        const CClassInfo* const* classes)
    {
        m_Queue.installHandler(handler, count, classes);
    }
    // count 0 removes the handler from every class.
    void removeHandler(const TObjRef<CEventHandler>& handler, int count = 0,
                       const CClassInfo* const* classes = nullptr)
    {
        m_Queue.removeHandler(handler, count, classes);
    }
    CEventQueue& getQueue() { return m_Queue; }

    // frame (below this root) takes the capture; null gives it back.
    void setCaptureFrame(CFrame* frame);
    void clearCaptureFrame() { setCaptureFrame(nullptr); }
    CFrame* getCaptureFrame() const { return m_pCaptureFrame; }

    // Offers a tap to the screen: from the capture frame when one is set,
    // else from the root itself, children before their parents.
    void dispatchMouse(int kind, const TPoint<float>& point);

private:
    friend class CFrame;

    void applyCapture(CFrame* frame);
    // Called when frame was unlinked from below this root.
    void frameRemoved(CFrame* frame);

    CEventQueue m_Queue;
    CFrame* m_pCaptureFrame;
    int m_nTapDepth;               // deliveries of taps in progress
    bool m_bCapturePending;
    TObjRef<CFrame> m_PendingCapture;
};

}  // namespace navsys
