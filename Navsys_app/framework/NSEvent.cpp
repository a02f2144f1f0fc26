/*
 * Registers the event and handler classes and times delayed events against the tick count.
 */
#include "NSEvent.h"

#include "NSKernel.h"

namespace navsys {

NS_IMPLEMENT_ABSTRACT_CLASS(CEvent, "navsys.event", CObject)
NS_IMPLEMENT_ABSTRACT_CLASS(CEventHandler, "navsys.eventhandler", CObject)

void CEvent::setDelay(std::uint32_t milliseconds)
{
    postTime_ = getTickCount();
    delay_ = milliseconds;
    delayed_ = true;
}

bool CEvent::isPending() const
{
    if (!delayed_)
        return false;
    // Unsigned wrap example: posted at 0xFFFFFF00 and read at 0x10, this gives 0x110 (272 ms).
    const std::uint32_t elapsed =
        static_cast<std::uint32_t>(getTickCount()) - static_cast<std::uint32_t>(postTime_);
    return elapsed < delay_;
}

}  // namespace navsys
