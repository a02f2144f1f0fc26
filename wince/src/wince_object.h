#pragma once
// Kernel objects of the stand-in (events and threads) and the waits on them.
//
// Invariants:
//  - a waiter is listed in an object only while its waiting thread is inside
//    wait_for_any; the wait unlists it from every object before returning;
//  - a waiter's `fired` goes from -1 to the index of the object that ended the
//    wait exactly once, under both that object's mutex and the waiter's mutex;
//  - an automatic-reset object is either signalled with no waiter listed, or
//    not signalled: a set either hands its signal to one waiter or keeps it.
// Locks: Kernel_object::mutex_ guards signalled_ and waiters_; Waiter::mutex
// guards fired. Order: an object's mutex before a waiter's mutex; no thread
// holds two object mutexes at once.

#include "wince/wince_kernel.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace wince {

struct Waiter {
    std::mutex mutex;
    std::condition_variable wake;
    int fired = -1;
    bool timed_out = false;  // set by the test clock when it passes the deadline
};

class Kernel_object {
public:
    Kernel_object(bool manual_reset, bool signalled);
    virtual ~Kernel_object();
    Kernel_object(const Kernel_object&) = delete;
    Kernel_object& operator=(const Kernel_object&) = delete;
    Kernel_object(Kernel_object&&) = delete;
    Kernel_object& operator=(Kernel_object&&) = delete;

    void add_ref() { refs_.fetch_add(1, std::memory_order_relaxed); }
    void release();

    void set();
    void reset();

    enum class Enlist { consumed, listed, already_fired };
    // Ends the wait of `waiter` at once when this object is signalled (and
    // consumes an automatic-reset signal), else lists the waiter.
    Enlist enlist(Waiter& waiter, int index);
    void unlist(Waiter& waiter);

private:
    struct Entry {
        Waiter* waiter;
        int index;
    };
    static bool fire(Waiter& waiter, int index);

    std::atomic<int> refs_{1};
    std::mutex mutex_;
    const bool manual_reset_;
    bool signalled_;
    std::vector<Entry> waiters_;
};

}  // namespace wince
