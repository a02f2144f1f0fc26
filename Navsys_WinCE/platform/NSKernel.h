#pragma once
// The platform layer's kernel primitives: critical sections, events, the
// tick count and performance counter, sleep and thread-local storage slots.
// The application reaches the kernel only through these names (and the
// interlocked operations of NSInterlocked.h); each is one call of wince/.

#include "wince/wince_kernel.h"

#include <cstdint>

namespace navsys {

// Recursive for the owning thread. The section comes from the process
// allocator; a failing allocation throws.
wince::Critical_section* createCriticalSection();
void deleteCriticalSection(wince::Critical_section* section);
void enterCriticalSection(wince::Critical_section* section);
// True when the section was entered without waiting.
bool tryEnterCriticalSection(wince::Critical_section* section);
void leaveCriticalSection(wince::Critical_section* section);

// Null when the event cannot be made.
wince::Handle createSysEvent(bool manualReset, bool initiallySignalled);
bool closeSysHandle(wince::Handle handle);
bool setSysEvent(wince::Handle event);
bool resetSysEvent(wince::Handle event);
// The platform's wait result (wince::wait_object_0, wince::wait_failed).
uint32_t waitSysObject(wince::Handle handle);
// True unless the wait timed out; a failed wait is true as well.
bool waitSysObjectFor(wince::Handle handle, uint32_t timeoutMs);

// The 32-bit tick count widened to 64 bits (high word 0): it wraps after
// 2^32 ms.
uint64_t getTickCount();
// Suspends the calling thread; 0 yields the processor.
void sleepMs(uint32_t ms);

// Elapsed milliseconds are (difference x 1000) / frequency.
uint64_t getPerformanceCounter();
uint64_t getPerformanceFrequency();

// A slot reads null in every thread until that thread sets it.
uint32_t allocTlsSlot();
void freeTlsSlot(uint32_t slot);
bool setTlsValue(uint32_t slot, void* value);
void* getTlsValue(uint32_t slot);

}  // namespace navsys
