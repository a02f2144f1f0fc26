#pragma once
// Threads of the Windows CE stand-in. A thread can be created suspended: it
// exists (its id is known and its priority can be set) but its routine starts
// only when resumed, so the creator can log and set the priority first.
// A thread handle is a kernel object that becomes signalled when the routine
// has returned (wince_kernel.h waits).

#include "wince/wince_kernel.h"

#include <cstddef>
#include <cstdint>

namespace wince {

using Thread_routine = uint32_t (*)(void* parameter);

// Priority levels as the kernel numbers them: 0 time critical ... 3 normal
// ... 7 idle. A level is recorded as given (readable back) and applied as a
// nice value where the process may; a refused nice value is not an error.
constexpr int priority_time_critical = 0;
constexpr int priority_normal = 3;
constexpr int priority_idle = 7;

// 0 requests this size. Every stack is at least stack_floor (and at least
// PTHREAD_STACK_MIN): the sizes callers ask for were chosen for a 32-bit
// device and are too small for 64-bit frames.
constexpr uint32_t default_stack_size = 65536;
constexpr size_t stack_floor = 512 * 1024;
size_t effective_stack_size(uint32_t requested);

constexpr uint32_t still_active = 259;   // exit code of a running thread

// Null (with the last error set) when the system cannot make the thread.
// `thread_id` may be null.
Handle create_thread(uint32_t stack_size, Thread_routine routine, void* parameter, bool suspended,
                     uint32_t* thread_id);
// Starts a suspended thread; true also for one already running.
bool resume_thread(Handle thread);

// The calling thread's own handle (also for threads not made here). Valid
// while the thread runs; it is not closed by the caller.
Handle current_thread();

bool set_thread_priority(Handle thread, int level);
// The recorded level; priority_normal for a null handle.
int get_thread_priority(Handle thread);
// still_active until the routine returned, then its result. False for a
// handle that is not a thread.
bool get_exit_code(Handle thread, uint32_t& code);
// The stack reserved for the thread in bytes (0 for a non-thread).
size_t thread_stack_size(Handle thread);

}  // namespace wince
