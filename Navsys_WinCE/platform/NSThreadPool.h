#pragma once
// Pool workers and the calling thread's own priority.
//
// CThreadPool keeps no state: each run starts one auto-delete thread object
// named "CThreadPool worker", which deletes itself when the body returns.

#include "wince/wince_kernel.h"

namespace navsys {

class CThreadProc;

class CThreadPool {
public:
    // Starts `body` on a worker at the given priority (-4..3, clamped);
    // true when a thread object was created.
    static bool run(CThreadProc* body, int priority);
};

// The calling thread's own handle; not closed by the caller.
wince::Handle getCurrentThread();
// Application priority of a thread (-4..3); unknown levels give 0.
int getThreadPriority(wince::Handle thread);
// Applies an application priority without clamping: a value outside -4..3
// gives the normal level.
bool setThreadPriority(wince::Handle thread, int priority);

}  // namespace navsys
