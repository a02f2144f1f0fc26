/*
 * Runs each CThreadProc on a suspended-then-resumed kernel thread and coordinates deleting the
 * thread object. Every CThread registers itself in a process-wide registry. CThread::Destroy pins
 * the object while it calls stop() and duplicates the end handle, then waits only on that handle.
 * A self-deleting thread's retire() blocks until no pin is left, so Destroy never touches freed
 * memory. Bodies run through an exchangeable barrier, and priorities pass through a global offset
 * and a clamp.
 */
#include "NSThread.h"

#include "NSKernel.h"
#include "navcore_log.h"
#include "wince/wince_thread.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <unordered_map>

namespace navsys {
namespace {

// Used when the caller passes 0 or a negative stack size.
constexpr int defaultStackSize = 65536;

int defaultBarrier(CThreadProc& body)
{
    // Only std::exception is caught; exceptions of other types leave the barrier.
    try {
        return body.run();
    } catch (const std::exception& e) {
        se_log_err("CWin32Thread::threadRoutine(): %s", e.what());
        return -1;
    }
}

// Atomic so setThreadBarrier() may run on any thread; runBody() loads it once per run.
std::atomic<ThreadBarrier> barrier{defaultBarrier};
std::atomic<int> priorityOffset{0};

// Live thread objects and how many CThread::Destroy calls hold each.
class Registry {
public:
    static Registry& instance()
    {
        static Registry registry;
        return registry;
    }
    void add(const CThread* thread)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A reused address starts again at zero pins.
        pins_[thread] = 0;
    }
    bool pin(const CThread* thread)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = pins_.find(thread);
        if (it == pins_.end()) {
            // An object that already retired cannot be pinned, so Destroy leaves it alone.
            return false;
        }
        ++it->second;
        return true;
    }
    void unpin(const CThread* thread)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --pins_[thread];
        // Wakes remove(), which may be waiting for this count to reach zero.
        released_.notify_all();
    }
    void remove(const CThread* thread)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Waiting while a pin is held is what keeps a self-deleting thread alive until Destroy has
        // finished touching it.
        released_.wait(lock, [&] {
            auto it = pins_.find(thread);
            return it == pins_.end() || it->second == 0;
        });
        pins_.erase(thread);
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::unordered_map<const CThread*, int> pins_;
};

}  // namespace

void setThreadBarrier(ThreadBarrier replacement) { barrier.store(replacement ? replacement : defaultBarrier); }

void setThreadPriorityOffset(int offset) { priorityOffset.store(offset); }

int systemPriorityLevel(int priority)
{
    // Example: priority 3 gives level 0, -4 gives 7 and 0 gives 3.
    return priority >= -4 && priority <= 3 ? 3 - priority : wince::priority_normal;
}

int applicationPriority(int level)
{
    // Inverse of systemPriorityLevel(): level 7 gives -4; the normal level and out-of-range levels
    // give 0.
    return level >= 0 && level <= 7 && level != wince::priority_normal ? 3 - level : 0;
}

CThread* CThread::create(CThreadProc* body, const CString& name, bool autoDelete, int priority, int stackSize)
{
    if (!body) {
        se_log_err("CThread::create(%s): no thread body", name.c_str());
        return nullptr;
    }
    return new (std::nothrow) CWin32Thread(body, name, autoDelete, priority, stackSize);
}

int CThread::Destroy(CThread* thread, bool stopFirst, uint32_t timeoutMs)
{
    // An auto-delete thread that already ended is no longer registered.
    if (!thread || !Registry::instance().pin(thread)) {
        return 0;
    }
    // Read while pinned: after unpin the object may already be deleted.
    const bool selfDeleting = thread->autoDelete();
    if (stopFirst) {
        thread->stop();
    }
    wince::Kernel_object* ended = thread->endHandle();
    // From here on only the duplicated handle is used, which stays valid even if the object
    // deletes itself.
    Registry::instance().unpin(thread);
    // Any result other than signalled, failure included, is handled as a time-out.
    const bool timedOut = wince::wait_for(ended, timeoutMs) != wince::wait_object_0;
    closeSysHandle(ended);
    if (timedOut) {
        se_log_warn("CThread::Destroy(%x): timeout (%d ms) while waiting on thread; memory not freed",
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(thread)), static_cast<int>(timeoutMs));
        return 1;
    }
    if (!selfDeleting) {
        thread->retire();
        delete thread;
    }
    return 0;
}

// The name is copied into a block of its own: string counts are not atomic,
// and a self-deleting thread releases its name on its own thread.
CThread::CThread(CThreadProc* body, const CString& name, bool autoDelete, int priority, int stackSize)
    : name_(name.c_str()), body_(body), autoDelete_(autoDelete), priority_(priority), stackSize_(stackSize)
{
    // Back pointer from the body to the thread that runs it.
    if (body_.isValid()) {
        body_->thread_ = this;
    }
    // Registered in the base constructor, before the derived constructor resumes the kernel
    // thread, so a fast self-deleting body always finds its entry.
    Registry::instance().add(this);
}

CThread::~CThread()
{
    // A second retire() finds no entry and returns at once, so deleting after threadRoutine or
    // Destroy has retired the object is harmless.
    retire();
    if (body_.isValid() && body_->thread_ == this) {
        body_->thread_ = nullptr;
    }
}

int CThread::runBody() { return body_.isValid() ? barrier.load()(*body_) : -1; }

void CThread::retire() { Registry::instance().remove(this); }

CWin32Thread::CWin32Thread(CThreadProc* body, const CString& name, bool autoDelete, int priority, int stackSize)
    : CThread(body, name, autoDelete, priority, stackSize),
      thread_(nullptr),
      stopEvent_(createSysEvent(true, false))
{
    const int effectiveStack = stackSize > 0 ? stackSize : defaultStackSize;
    uint32_t threadId = 0;
    // Created suspended: thread_ must be set and the priority applied before the body runs, and
    // the routine may delete the object, which must be fully built first.
    thread_ = wince::create_thread(static_cast<uint32_t>(effectiveStack), &CWin32Thread::threadRoutine, this, true,
                                   &threadId);
    se_log_info("CWin32Thread::CWin32Thread(%s, prio %d, stack size %d): %08x", name.c_str(), priority,
                effectiveStack, threadId);
    setPriority(priority);
    wince::resume_thread(thread_);
}

CWin32Thread::~CWin32Thread()
{
    if (thread_) {
        closeSysHandle(thread_);
    }
    if (stopEvent_) {
        closeSysHandle(stopEvent_);
    }
}

uint32_t CWin32Thread::threadRoutine(void* self)
{
    CWin32Thread* thread = static_cast<CWin32Thread*>(self);
    const int result = thread->runBody();
    if (thread->autoDelete()) {
        thread->retire();
        // Destroy does not delete auto-delete objects, so this is their only deletion.
        delete thread;
    }
    // Exit code -1 becomes the all-ones unsigned value.
    return static_cast<uint32_t>(result);
}

void CWin32Thread::stop()
{
    if (body()) {
        body()->stop();
    }
    setSysEvent(stopEvent_);
}

bool CWin32Thread::wait(uint32_t timeoutMs) { return wince::wait_for(thread_, timeoutMs) != wince::wait_object_0; }

void CWin32Thread::setPriority(int priority)
{
    // Example: priority 2 with offset 3 gives 5, clamped to 3, kernel level 0.
    const int applied = std::clamp(priority + priorityOffset.load(), -4, 3);
    recordPriority(applied);
    wince::set_thread_priority(thread_, systemPriorityLevel(applied));
}

bool CWin32Thread::waitEvent(CSysEvent& event, uint32_t timeoutMs)
{
    // The stop event is first, so wait_object_0 stands for the stop request.
    wince::Handle objects[2] = {stopEvent_, event.handle()};
    return wince::wait_for_any(objects, 2, timeoutMs) != wince::wait_object_0;
}

bool CWin32Thread::waitEvent(CSysEvent& event) { return waitEvent(event, wince::infinite); }

// A duplicate, so the caller can close it without closing thread_.
wince::Kernel_object* CWin32Thread::endHandle() { return wince::duplicate_handle(thread_); }

}  // namespace navsys
