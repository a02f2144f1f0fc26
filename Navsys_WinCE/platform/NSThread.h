#pragma once
// The platform's thread object: CThread runs one CThreadProc on a thread of
// its own; CWin32Thread is its kernel implementation.
//
// States: created (kernel thread made suspended, creation line logged,
// priority applied) -> running (resumed) -> ended (the body's run returned).
// A stop request is permanent: the stop event is manual-reset and never
// reset, so every later wait on it returns at once.
// An auto-delete thread object deletes itself when its body returns; any
// other is deleted by CThread::Destroy or by its owner after it ended.
// Lock: a process-wide registry of live thread objects, with a pin count per
// object, lets CThread::Destroy work on an auto-delete thread without ever
// touching it after it deleted itself.

#include "NSString.h"
#include "NSThreadProc.h"

#include <cstdint>

namespace navsys {

class CThread {
public:
    // Starts `body` on a new thread (stack 0 = 65536 bytes requested; the
    // platform raises small stacks to a safe floor). Null only when the
    // object cannot be allocated.
    static CThread* create(CThreadProc* body, const CString& name, bool autoDelete, int priority,
                           int stackSize);
    // Asks the thread to stop when stopFirst is set, then waits up to
    // timeoutMs: 0 when it ended (the object is deleted unless it deleted
    // itself), 1 on time-out (logged; the object stays alive).
    static int Destroy(CThread* thread, bool stopFirst, uint32_t timeoutMs);

    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;
    CThread(CThread&&) = delete;
    CThread& operator=(CThread&&) = delete;

    // Calls the body's stop hook, then signals the stop event.
    virtual void stop() = 0;
    // True when the thread has NOT ended within the time (or the wait failed).
    virtual bool wait(uint32_t timeoutMs) = 0;
    // Applies -4..3 (clamped) and records it.
    virtual void setPriority(int priority) = 0;
    // Waits for the stop event or `event`: false when the stop event ended
    // the wait; true when the event was signalled, the time ran out or the
    // wait failed. Bodies loop on it.
    virtual bool waitEvent(CSysEvent& event, uint32_t timeoutMs) = 0;
    virtual bool waitEvent(CSysEvent& event) = 0;
    // A new reference to the kernel object signalled when the thread has
    // ended; the caller closes it.
    virtual wince::Kernel_object* endHandle() = 0;

    const CString& name() const { return name_; }
    CThreadProc* body() const { return body_.get(); }
    bool autoDelete() const { return autoDelete_; }
    int priority() const { return priority_; }
    int stackSize() const { return stackSize_; }

protected:
    CThread(CThreadProc* body, const CString& name, bool autoDelete, int priority, int stackSize);
    // Runs the body through the installed barrier; its exit code.
    int runBody();
    // Waits until no CThread::Destroy holds the object and drops it from the
    // registry; called before the object is deleted.
    void retire();
    void recordPriority(int priority) { priority_ = priority; }

private:
    CString name_;
    TRefPtr<CThreadProc> body_;
    bool autoDelete_;
    int priority_;
    int stackSize_;
};

class CWin32Thread : public CThread {
public:
    CWin32Thread(CThreadProc* body, const CString& name, bool autoDelete, int priority, int stackSize);
    ~CWin32Thread() override;

    void stop() override;
    bool wait(uint32_t timeoutMs) override;
    void setPriority(int priority) override;
    bool waitEvent(CSysEvent& event, uint32_t timeoutMs) override;
    bool waitEvent(CSysEvent& event) override;
    wince::Kernel_object* endHandle() override;

private:
    static uint32_t threadRoutine(void* self);

    wince::Kernel_object* thread_;
    wince::Kernel_object* stopEvent_;
};

// The thread routine calls every body through the barrier, which returns
// the exit code. The default one runs the body and turns an escaping
// std::exception into an err log line and exit code -1; crash reporting
// installs its own at start-up.
using ThreadBarrier = int (*)(CThreadProc& body);
void setThreadBarrier(ThreadBarrier barrier);

// Added to every priority a thread applies; 0 by default. The device
// configuration sets it; until that exists nothing does.
void setThreadPriorityOffset(int offset);

// Application priority (-4 least ... 3 most urgent) to the kernel's level
// (7 idle ... 0 time critical); out-of-range values give normal (3).
int systemPriorityLevel(int priority);
// Kernel level back to the application priority; unknown levels give 0.
int applicationPriority(int level);

}  // namespace navsys
