#pragma once
// What paints a frame (or what a frame state shows).
//
// A drawer remembers the identity word of the drawing context it last drew
// into (the context's user orientation); when a frame hands it a context
// with another identity it is told through contextChanged first, and drops
// there what it cached for the old one. Drawers run on the main drawing
// thread only.

#include "NSObject.h"

namespace navsys {

class CGraphContext;
struct TRect;

class CFrameDrawer : public CObject {
    NS_DECLARE_CLASS(CFrameDrawer)

    // Paints into the frame's rectangle (screen coordinates, drawing units).
    virtual void draw(const TRect& rect, CGraphContext* context) = 0;
    virtual void contextChanged(int oldIdentity, int newIdentity, CGraphContext* context);

    // Calls contextChanged when identity differs from the remembered one and
    // remembers it. The first identity remembered is 0, a new context's.
    void checkContext(int identity, CGraphContext* context);
    // The identity word of a context, or 0 for none.
    static int contextIdentity(const CGraphContext* context);

private:
    int m_nContextIdentity = 0;
};

}  // namespace navsys
