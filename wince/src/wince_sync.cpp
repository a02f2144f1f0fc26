// Events, waits, critical sections, interlocked operations and thread-local
// storage.

#include "wince_object.h"
#include "wince_test_clock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace wince {

Kernel_object::Kernel_object(bool manual_reset, bool signalled)
    : manual_reset_(manual_reset), signalled_(signalled) {}

Kernel_object::~Kernel_object() = default;

void Kernel_object::release() {
    // fetch_sub returns the count before the decrement, so only the caller that takes it from 1 to
    // 0 deletes. acq_rel makes the writes of earlier releasers visible before the delete.
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete this;
    }
}

// The first object to fire a waiter wins. A false return means another object already ended this
// wait, so set can offer an auto-reset signal to the next waiter.
bool Kernel_object::fire(Waiter& waiter, int index) {
    std::lock_guard<std::mutex> lock(waiter.mutex);
    if (waiter.fired >= 0) {
        return false;
    }
    waiter.fired = index;
    waiter.wake.notify_one();
    return true;
}

void Kernel_object::set() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A manual-reset object stays signalled and wakes every listed waiter at once. Each waiter
    // still takes only the first fire it receives.
    if (manual_reset_) {
        signalled_ = true;
        for (const Entry& entry : waiters_) {
            fire(*entry.waiter, entry.index);
        }
        waiters_.clear();
        return;
    }
    // Hand the signal to the longest-waiting thread whose wait is still open.
    while (!waiters_.empty()) {
        // Waiters are served first in, first out. An entry whose waiter was already fired
        // elsewhere is dropped, and the signal is stored only if no waiter takes it.
        Entry entry = waiters_.front();
        waiters_.erase(waiters_.begin());
        if (fire(*entry.waiter, entry.index)) {
            return;
        }
    }
    signalled_ = true;
}

void Kernel_object::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
}

Kernel_object::Enlist Kernel_object::enlist(Waiter& waiter, int index) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The lock order is the object's mutex, then the waiter's, the same order set takes through
    // fire.
    std::lock_guard<std::mutex> waiter_lock(waiter.mutex);
    if (waiter.fired >= 0) {
        return Enlist::already_fired;
    }
    if (signalled_) {
        // An auto-reset object's signal is consumed by this waiter, while a manual-reset one stays
        // signalled.
        signalled_ = manual_reset_;
        waiter.fired = index;
        return Enlist::consumed;
    }
    waiters_.push_back(Entry{&waiter, index});
    return Enlist::listed;
}

void Kernel_object::unlist(Waiter& waiter) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Removes every entry for this waiter. This does nothing when set already removed it.
    waiters_.erase(std::remove_if(waiters_.begin(), waiters_.end(),
                                  [&](const Entry& e) { return e.waiter == &waiter; }),
                   waiters_.end());
}

namespace {

void block(Waiter& waiter, uint32_t timeout_ms) {
    std::unique_lock<std::mutex> lock(waiter.mutex);
    auto fired = [&] { return waiter.fired >= 0; };
    // A zero timeout does not block, which makes the wait a poll. The predicate also covers a fire
    // that happened before blocking and any spurious wakeup.
    if (timeout_ms == infinite) {
        waiter.wake.wait(lock, fired);
    } else if (timeout_ms > 0) {
        waiter.wake.wait_for(lock, std::chrono::milliseconds(timeout_ms), fired);
    }
}

void block_timed(Waiter& waiter, uint32_t timeout_ms) {
    // Only finite, nonzero timeouts may park on the test clock. They fall back to a real-time wait
    // when test_clock::block reports that the clock is not running.
    if (timeout_ms == infinite || timeout_ms == 0 || !test_clock::block(waiter, timeout_ms)) {
        block(waiter, timeout_ms);
    }
}

}  // namespace

Handle create_event(bool manual_reset, bool initially_signalled) {
    return new Kernel_object(manual_reset, initially_signalled);
}

bool set_event(Handle event) {
    if (!event) {
        set_last_error(EINVAL);
        return false;
    }
    event->set();
    return true;
}

bool reset_event(Handle event) {
    if (!event) {
        set_last_error(EINVAL);
        return false;
    }
    event->reset();
    return true;
}

uint32_t wait_for(Handle object, uint32_t timeout_ms) {
    return wait_for_any(&object, 1, timeout_ms);
}

uint32_t wait_for_any(const Handle* objects, uint32_t count, uint32_t timeout_ms) {
    if (!objects || count == 0 || count > max_wait_objects ||
        std::any_of(objects, objects + count, [](Handle h) { return h == nullptr; })) {
        set_last_error(EINVAL);
        return wait_failed;
    }
    // Holding a reference keeps an object alive even when another thread
    // closes its handle during the wait.
    for (uint32_t i = 0; i < count; ++i) {
        objects[i]->add_ref();
    }
    Waiter waiter;
    uint32_t listed = 0;
    bool ended = false;
    // Objects are enlisted in order, and the loop stops at the first one that does not list. For
    // example, with 3 objects where object 1 is signalled, object 0 is listed, object 1 consumes,
    // listed ends at 2, and object 2 is never touched. The lowest signalled index therefore wins.
    for (; listed < count && !ended; ++listed) {
        ended = objects[listed]->enlist(waiter, static_cast<int>(listed)) != Kernel_object::Enlist::listed;
    }
    if (!ended) {
        block_timed(waiter, timeout_ms);
    }
    // Unlisting before reading fired keeps a later set from firing this waiter, which is about to
    // go out of scope.
    for (uint32_t i = 0; i < listed; ++i) {
        objects[i]->unlist(waiter);
    }
    int fired;
    {
        // Read under the waiter's mutex because a set may have fired it between the end of the
        // block and the unlist.
        std::lock_guard<std::mutex> lock(waiter.mutex);
        fired = waiter.fired;
    }
    // References are dropped only after every unlist, so no object is deleted while it still lists
    // this waiter.
    for (uint32_t i = 0; i < count; ++i) {
        objects[i]->release();
    }
    return fired >= 0 ? wait_object_0 + static_cast<uint32_t>(fired) : wait_timeout;
}

Handle duplicate_handle(Handle object) {
    if (!object) {
        set_last_error(EINVAL);
        return nullptr;
    }
    // Returns the same pointer with one more reference, so each duplicate needs its own
    // close_handle.
    object->add_ref();
    return object;
}

bool close_handle(Handle object) {
    if (!object) {
        set_last_error(EINVAL);
        return false;
    }
    object->release();
    return true;
}

struct Critical_section {
    std::recursive_mutex mutex;
};

Critical_section* create_critical_section() { return new Critical_section; }
void delete_critical_section(Critical_section* section) { delete section; }
void enter_critical_section(Critical_section* section) {
    // With the test clock running, an uncontended entry locks at once. A contended one counts the
    // thread as parked for as long as the blocking lock lasts, so tests can await it. The mutex is
    // recursive, so each enter needs a matching leave.
    if (!test_clock::running()) {
        section->mutex.lock();
    } else if (!section->mutex.try_lock()) {
        test_clock::Parked_entry parked;
        section->mutex.lock();
    }
}
bool try_enter_critical_section(Critical_section* section) { return section->mutex.try_lock(); }
void leave_critical_section(Critical_section* section) { section->mutex.unlock(); }

int32_t interlocked_increment(volatile int32_t* value) {
    // Like interlocked_decrement and interlocked_add, this returns the value after the change.
    // interlocked_exchange returns the value before it.
    return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}

int32_t interlocked_decrement(volatile int32_t* value) {
    return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}

int32_t interlocked_add(volatile int32_t* value, int32_t amount) {
    return __atomic_add_fetch(value, amount, __ATOMIC_SEQ_CST);
}

int32_t interlocked_exchange(volatile int32_t* value, int32_t replacement) {
    return __atomic_exchange_n(value, replacement, __ATOMIC_SEQ_CST);
}

int32_t interlocked_compare_exchange(volatile int32_t* value, int32_t replacement, int32_t expected) {
    // On failure, expected receives the current value. On success it already equals the old value,
    // so the function always returns the value that was there before the call.
    __atomic_compare_exchange_n(value, &expected, replacement, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;
}

uint32_t tls_alloc() {
    pthread_key_t key;
    // The key is created with no destructor, so values left in a slot are not cleaned up when a
    // thread exits.
    int rc = pthread_key_create(&key, nullptr);
    if (rc != 0) {
        set_last_error(static_cast<uint32_t>(rc));
        return tls_out_of_indexes;
    }
    return static_cast<uint32_t>(key);
}

bool tls_free(uint32_t slot) {
    int rc = pthread_key_delete(static_cast<pthread_key_t>(slot));
    if (rc != 0) {
        set_last_error(static_cast<uint32_t>(rc));
    }
    return rc == 0;
}

bool tls_set(uint32_t slot, void* value) {
    int rc = pthread_setspecific(static_cast<pthread_key_t>(slot), value);
    if (rc != 0) {
        set_last_error(static_cast<uint32_t>(rc));
    }
    return rc == 0;
}

void* tls_get(uint32_t slot) { return pthread_getspecific(static_cast<pthread_key_t>(slot)); }

void sleep_ms(uint32_t ms) {
    // A zero sleep only yields the processor.
    if (ms == 0) {
        sched_yield();
        return;
    }
    Waiter waiter;
    // Under the test clock, nothing fires this waiter, so only advancing the clock by ms or
    // stopping it ends the sleep.
    if (!test_clock::block(waiter, ms)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

uint32_t current_thread_id() {
    // gettid is called once per thread and cached for later calls.
    static thread_local const uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
    return id;
}

}  // namespace wince
