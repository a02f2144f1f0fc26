/*
 * Wraps one kernel critical-section handle that is made at construction and deleted at
 * destruction; each operation reaches the kernel only while the handle is non-null.
 */
#include "NSCriticalSection.h"

#include "NSKernel.h"

namespace navsys {

CCriticalSection::CCriticalSection() : handle_(createCriticalSection()) {}

CCriticalSection::~CCriticalSection()
{
    if (handle_) {
        deleteCriticalSection(handle_);
        handle_ = nullptr;
    }
}

void CCriticalSection::enter()
{
    if (handle_) {
        enterCriticalSection(handle_);
    }
}

void CCriticalSection::leave()
{
    if (handle_) {
        leaveCriticalSection(handle_);
    }
}

bool CCriticalSection::tryEnter() { return handle_ ? tryEnterCriticalSection(handle_) : true; }

}  // namespace navsys
