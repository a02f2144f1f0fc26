/*
 * Starts pool work as self-deleting threads with the default stack, and maps the calling thread's
 * priority between application priority and kernel level.
 */
#include "NSThreadPool.h"

#include "NSThread.h"
#include "wince/wince_thread.h"

namespace navsys {

bool CThreadPool::run(CThreadProc* body, int priority) {
    return CThread::create(body, "CThreadPool worker", true, priority, 0) != nullptr;
}

wince::Handle getCurrentThread() { return wince::current_thread(); }

int getThreadPriority(wince::Handle thread) { return applicationPriority(wince::get_thread_priority(thread)); }

bool setThreadPriority(wince::Handle thread, int priority) {
    return wince::set_thread_priority(thread, systemPriorityLevel(priority));
}

}  // namespace navsys
