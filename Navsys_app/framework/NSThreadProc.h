#pragma once
// Kernel events for the application (CSysEvent) and thread bodies
// (CThreadProc), which the platform's CThread runs on threads of their own.
//
// CSysEvent: the handle is created with the object and closed with it; set,
// reset and wait may run on any threads at once.
// CThreadProc: thread_ points at the CThread that runs the body; only that
// thread object sets it (at its construction) and clears it (at its
// destruction). The reference count keeps the body alive while its creator
// or its thread object holds it.

#include "NSRefCounter.h"

#include <cstdint>

namespace wince {
class Kernel_object;
}

namespace navsys {

class CThread;

class CSysEvent : public CRefCounter {
public:
    CSysEvent(bool manualReset, bool initiallySignalled);
    ~CSysEvent() override;

    // A new event with a count of 0, to be held by a TRefPtr.
    static CSysEvent* create(bool manualReset, bool initiallySignalled);

    // The kernel's result; 0 without a handle.
    int set();
    void reset();
    // True unless the time-out passed (a failed wait is true as well); true
    // at once without a handle. 0 ms polls.
    bool wait(uint32_t timeoutMs);
    void wait();

    wince::Kernel_object* handle() const { return handle_; }

private:
    wince::Kernel_object* handle_;
};

class CThreadProc : public virtual CRefCounter {
public:
    CThreadProc();
    ~CThreadProc() override;

    // The thread's work, called once on its own thread; the exit code.
    virtual int run() = 0;
    // Called when a stop is requested, before the thread's stop event is
    // set: bodies set their own flags or events here so that run returns.
    virtual void stop();

    // Passes -4..3 to the running thread; nothing while no thread runs it.
    void setThreadPriority(int priority);
    CThread* thread() const { return thread_; }

private:
    friend class CThread;
    CThread* thread_;
};

}  // namespace navsys
