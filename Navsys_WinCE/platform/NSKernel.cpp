/*
 * Forwards each kernel primitive of the navsys layer to exactly one wince call: critical sections,
 * events, waits, tick and performance counters, sleep and TLS slots. The only logic is in
 * waitSysObject, which waits without a time limit, and waitSysObjectFor, which turns the wait
 * result into a boolean.
 */
#include "NSKernel.h"

namespace navsys {

wince::Critical_section* createCriticalSection() { return wince::create_critical_section(); }
void deleteCriticalSection(wince::Critical_section* section) { wince::delete_critical_section(section); }
void enterCriticalSection(wince::Critical_section* section) { wince::enter_critical_section(section); }
bool tryEnterCriticalSection(wince::Critical_section* section) { return wince::try_enter_critical_section(section); }
void leaveCriticalSection(wince::Critical_section* section) { wince::leave_critical_section(section); }

wince::Handle createSysEvent(bool manualReset, bool initiallySignalled)
{
    return wince::create_event(manualReset, initiallySignalled);
}

bool closeSysHandle(wince::Handle handle) { return wince::close_handle(handle); }
bool setSysEvent(wince::Handle event) { return wince::set_event(event); }
bool resetSysEvent(wince::Handle event) { return wince::reset_event(event); }
// With wince::infinite this returns only once the object is signalled or the wait fails.
uint32_t waitSysObject(wince::Handle handle) { return wince::wait_for(handle, wince::infinite); }

bool waitSysObjectFor(wince::Handle handle, uint32_t timeoutMs)
{
    // Only wince::wait_timeout gives false, so a signalled object and a failed wait both give
    // true.
    return wince::wait_for(handle, timeoutMs) != wince::wait_timeout;
}

uint64_t getTickCount() { return wince::tick_count(); }
void sleepMs(uint32_t ms) { wince::sleep_ms(ms); }

uint64_t getPerformanceCounter() { return wince::performance_counter(); }
uint64_t getPerformanceFrequency() { return wince::performance_frequency(); }

uint32_t allocTlsSlot() { return wince::tls_alloc(); }
void freeTlsSlot(uint32_t slot) { wince::tls_free(slot); }
bool setTlsValue(uint32_t slot, void* value) { return wince::tls_set(slot, value); }
void* getTlsValue(uint32_t slot) { return wince::tls_get(slot); }

}  // namespace navsys
