#pragma once
// Named engine mutexes with wait logging.
//
// CNamedMutex is one recursive critical section plus a name for reports and
// the owner pair (source position and thread) of the timed lock that last
// took it. The owner pair is written only while the section is held: set by
// a timed lock, cleared by an untimed enter; leaving keeps it, so a waiter
// can name the holder that made it wait.
//
// While engine logging is on, Timed_mutex_lock times its wait and, when the
// wait exceeds 100 ms, logs it with the previous holder. With logging off it
// is a plain enter.

#include <cstdint>
#include <string>

namespace wince {
struct Critical_section;
}

namespace navcore {

class CNamedMutex {
public:
    CNamedMutex();
    explicit CNamedMutex(const char* name);
    ~CNamedMutex();
    CNamedMutex(const CNamedMutex&) = delete;
    CNamedMutex& operator=(const CNamedMutex&) = delete;
    CNamedMutex(CNamedMutex&&) = delete;
    CNamedMutex& operator=(CNamedMutex&&) = delete;

    // Untimed enter: waits as long as needed and clears the owner pair.
    void enter();
    // Enters without waiting; true when it did (the owner pair is cleared).
    bool try_enter();
    void leave();

    const std::string& name() const { return name_; }
    // Last timed holder's "file:line" (null when none) and thread (0 when none).
    const char* owner_location() const { return owner_location_; }
    std::uint32_t owner_thread() const { return owner_thread_; }

private:
    friend class Timed_mutex_lock;

    wince::Critical_section* section_;
    std::string name_;
    const char* owner_location_ = nullptr;
    std::uint32_t owner_thread_ = 0;
};

// Scoped lock. `position` is the caller's "file:line" (NAVCORE_SOURCE_POS);
// it must outlive the mutex's next timed lock (a string literal does).
class Timed_mutex_lock {
public:
    Timed_mutex_lock(CNamedMutex& mutex, const char* position);
    ~Timed_mutex_lock();
    Timed_mutex_lock(const Timed_mutex_lock&) = delete;
    Timed_mutex_lock& operator=(const Timed_mutex_lock&) = delete;
    Timed_mutex_lock(Timed_mutex_lock&&) = delete;
    Timed_mutex_lock& operator=(Timed_mutex_lock&&) = delete;

private:
    CNamedMutex& mutex_;
};

// Whether a wait of `waited_ms` gets the lock-wait report (over 100 ms; a
// reading of 1e9 ms or more is a bad counter and is not reported).
bool lock_wait_reported(float waited_ms);

}  // namespace navcore
