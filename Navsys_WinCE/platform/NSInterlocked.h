#pragma once
// Interlocked operations on 32-bit values, each one full-barrier atomic step,
// safe from any thread.

#include "wince/wince_kernel.h"

#include <cstdint>

namespace navsys {

// Return the new value.
std::int32_t interlockedIncrement(volatile std::int32_t* address);
std::int32_t interlockedDecrement(volatile std::int32_t* address);
// Returns the previous value.
std::int32_t interlockedExchange(volatile std::int32_t* address, std::int32_t value);
// Stores value when *address == comparand; returns the previous value.
std::int32_t interlockedCompareExchange(volatile std::int32_t* address, std::int32_t value, std::int32_t comparand);
// Returns the previous value.
std::int32_t interlockedExchangeAdd(volatile std::int32_t* address, std::int32_t addend);

}  // namespace navsys
