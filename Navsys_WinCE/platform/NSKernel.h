#pragma once
// The platform layer's kernel primitives. The application reaches the kernel
// only through this header: it brings the kernel wrappers the framework
// calls (createCriticalSection ... getTickCount, see wince_kernel.h) and adds
// the platform-layer names of the same primitives with the performance
// counter and thread-local storage slots.

#include "wince/wince_kernel.h"

#include <cstdint>

namespace navsys {

// Null when the event cannot be made.
wince::Handle createSysEvent(bool manualReset, bool initiallySignalled);
bool closeSysHandle(wince::Handle handle);
bool setSysEvent(wince::Handle event);
bool resetSysEvent(wince::Handle event);
// The platform's wait result (wince::wait_object_0, wince::wait_failed).
uint32_t waitSysObject(wince::Handle handle);
// True unless the wait timed out; a failed wait is true as well.
bool waitSysObjectFor(wince::Handle handle, uint32_t timeoutMs);

// Elapsed milliseconds are (difference x 1000) / frequency.
uint64_t getPerformanceCounter();
uint64_t getPerformanceFrequency();

// A slot reads null in every thread until that thread sets it.
uint32_t allocTlsSlot();
void freeTlsSlot(uint32_t slot);
bool setTlsValue(uint32_t slot, void* value);
void* getTlsValue(uint32_t slot);

}  // namespace navsys
