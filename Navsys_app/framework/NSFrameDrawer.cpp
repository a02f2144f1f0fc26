/*
 * Tracks the context identity a drawer last drew into and reports changes to it.
 */
#include "NSFrameDrawer.h"

#include "NSGraphContext.h"

namespace navsys {

NS_IMPLEMENT_ABSTRACT_CLASS(CFrameDrawer, "navsys.drawer", CObject)

void CFrameDrawer::contextChanged(int, int, CGraphContext*) {}

void CFrameDrawer::checkContext(int identity, CGraphContext* context)
{
    if (identity == m_nContextIdentity)
        return;
    // Notifies before remembering; a repeated identity has already returned above and triggers
    // nothing.
    contextChanged(m_nContextIdentity, identity, context);
    m_nContextIdentity = identity;
}

int CFrameDrawer::contextIdentity(const CGraphContext* context)
{
    return context ? context->getUserOrientation() : 0;
}

}  // namespace navsys
