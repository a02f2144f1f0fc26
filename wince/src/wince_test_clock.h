#pragma once
// The test clock's side inside the stand-in (see wince_kernel.h, "test
// clock"): the time it reads, the timed waits and contended critical
// section entries parked on it.
//
// State: running, now (ns), the parked timed waits (waiter, deadline, thread)
// and the threads of contended entries. Invariant: a listed wait has not reached
// its deadline; advance() unlists a wait when it marks it timed out.
// Locks: one clock mutex guards the state; order: the clock mutex before a
// waiter's mutex (advance and stop mark waiters under it), never the reverse.

#include <cstdint>

#include "wince_object.h"

namespace wince {
namespace test_clock {

bool running();
uint64_t now_ns();
// Blocks until the waiter fires or the test clock passes now + timeout_ms
// (then waiter.timed_out). False, without blocking, when the clock is not
// running: the caller waits in real time.
bool block(Waiter& waiter, uint32_t timeout_ms);

// Counts the calling thread as parked while it enters a held section.
class Parked_entry {
public:
    Parked_entry();
    ~Parked_entry();
    Parked_entry(const Parked_entry&) = delete;
    Parked_entry& operator=(const Parked_entry&) = delete;
    Parked_entry(Parked_entry&&) = delete;
    Parked_entry& operator=(Parked_entry&&) = delete;
};

}  // namespace test_clock
}  // namespace wince
