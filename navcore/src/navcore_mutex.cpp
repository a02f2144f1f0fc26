/*
 * Wraps a kernel critical section as a named mutex and adds a scoped lock that, while logging is
 * on, times how long acquisition took. The timed lock records its caller's position and thread on
 * the mutex after entering; enter and try_enter clear that record. A slow wait therefore names the
 * previous owner only if that owner also took the timed lock. Waits over 100 ms are logged with
 * both positions and threads.
 */
#include "navcore_mutex.h"

#include <utility>

#include "navcore_log.h"
#include "navcore_stopwatch.h"
#include "wince/wince_kernel.h"

namespace navcore {

CNamedMutex::CNamedMutex() : section_(wince::create_critical_section()) {}

CNamedMutex::CNamedMutex(const char* name)
    : section_(wince::create_critical_section()), name_(name ? name : "") {}

CNamedMutex::~CNamedMutex() { wince::delete_critical_section(section_); }

void CNamedMutex::enter() {
    wince::enter_critical_section(section_);
    owner_location_ = nullptr;
    owner_thread_ = 0;
}

bool CNamedMutex::try_enter() {
    if (!wince::try_enter_critical_section(section_))
        return false;
    owner_location_ = nullptr;
    owner_thread_ = 0;
    return true;
}

void CNamedMutex::leave() { wince::leave_critical_section(section_); }

// Only waits strictly between 100 ms and 1e9 ms are reported; a wait of exactly 100.0 ms is not.
bool lock_wait_reported(float waited_ms) { return waited_ms > 100.0f && waited_ms < 1.0e9f; }

Timed_mutex_lock::Timed_mutex_lock(CNamedMutex& mutex, const char* position) : mutex_(mutex) {
    if (!se_log_enabled()) {
        mutex.enter();
        return;
    }
    const std::uint32_t thread = wince::current_thread_id();
    Stopwatch stopwatch;
    const char* previous_location;
    std::uint32_t previous_thread;
    {
        Stopwatch_scope timing(stopwatch);
        wince::enter_critical_section(mutex.section_);
        // Exchanged while the section is held, so the old values are the ones left by the last
        // timed holder.
        previous_location = std::exchange(mutex.owner_location_, position);
        previous_thread = std::exchange(mutex.owner_thread_, thread);
    }
    const float waited = stopwatch.elapsed_ms();
    if (!lock_wait_reported(waited))
        return;
    se_log_info("waited %.2f ms to lock mutex 0x%llx '%s'", waited,
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&mutex)),
                mutex.name_.c_str());
    se_log_info("  in thread %d (%x) at '%s'", static_cast<int>(thread), thread,
                position ? position : "");
    se_log_info("  was in thread %d (%x) at '%s'", static_cast<int>(previous_thread),
                previous_thread, previous_location ? previous_location : "");
}

Timed_mutex_lock::~Timed_mutex_lock() { mutex_.leave(); }

}  // namespace navcore
