/*
 * Thin wrappers over kernel calls. CSysEvent forwards set, reset and both waits to the kernel
 * through its handle, and each member checks for a null handle first. CThreadProc forwards
 * priority changes to the CThread that runs it, and only while that pointer is set.
 */
#include "NSThreadProc.h"

#include "NSKernel.h"
#include "NSThread.h"

namespace navsys {

CSysEvent::CSysEvent(bool manualReset, bool initiallySignalled)
    : handle_(createSysEvent(manualReset, initiallySignalled))
{
}

CSysEvent::~CSysEvent()
{
    // A null handle, meaning creation gave none, is never passed to closeSysHandle.
    if (handle_) {
        closeSysHandle(handle_);
    }
}

CSysEvent* CSysEvent::create(bool manualReset, bool initiallySignalled)
{
    return new CSysEvent(manualReset, initiallySignalled);
}

int CSysEvent::set() { return handle_ ? setSysEvent(handle_) : 0; }

void CSysEvent::reset()
{
    if (handle_) {
        resetSysEvent(handle_);
    }
}

bool CSysEvent::wait(uint32_t timeoutMs) { return handle_ ? waitSysObjectFor(handle_, timeoutMs) : true; }

void CSysEvent::wait()
{
    if (handle_) {
        waitSysObject(handle_);
    }
}

CThreadProc::CThreadProc() : thread_(nullptr) {}

CThreadProc::~CThreadProc() = default;

// Empty here, so a body that does not override it learns of a stop only through the thread's stop
// event.
void CThreadProc::stop() {}

void CThreadProc::setThreadPriority(int priority)
{
    if (thread_) {
        thread_->setPriority(priority);
    }
}

}  // namespace navsys
