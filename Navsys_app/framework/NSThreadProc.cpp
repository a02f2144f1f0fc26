#include "NSThreadProc.h"

#include "NSKernel.h"
#include "NSThread.h"

namespace navsys {

CSysEvent::CSysEvent(bool manualReset, bool initiallySignalled)
    : handle_(createEvent(manualReset, initiallySignalled))
{
}

CSysEvent::~CSysEvent()
{
    if (handle_) {
        closeHandle(handle_);
    }
}

CSysEvent* CSysEvent::create(bool manualReset, bool initiallySignalled)
{
    return new CSysEvent(manualReset, initiallySignalled);
}

int CSysEvent::set() { return handle_ ? setEvent(handle_) : 0; }

void CSysEvent::reset()
{
    if (handle_) {
        resetEvent(handle_);
    }
}

bool CSysEvent::wait(uint32_t timeoutMs) { return handle_ ? waitForObjectTimeout(handle_, timeoutMs) : true; }

void CSysEvent::wait()
{
    if (handle_) {
        waitForObject(handle_);
    }
}

CThreadProc::CThreadProc() : thread_(nullptr) {}

CThreadProc::~CThreadProc() = default;

void CThreadProc::stop() {}

void CThreadProc::setThreadPriority(int priority)
{
    if (thread_) {
        thread_->setPriority(priority);
    }
}

}  // namespace navsys
