#pragma once
// Interlocked operations on 32-bit values, each one full-barrier atomic step,
// safe from any thread. Increment and decrement (returning the new value)
// are the kernel wrappers of wince_kernel.h.

#include "wince/wince_kernel.h"

#include <cstdint>

namespace navsys {

// Interlocked operations on 32-bit values (full barriers), beside the
// increment and decrement of wince_kernel.h.
// Returns the previous value.
std::int32_t interlockedExchange(volatile std::int32_t* address, std::int32_t value);
// Stores value when *address == comparand; returns the previous value.
std::int32_t interlockedCompareExchange(volatile std::int32_t* address, std::int32_t value, std::int32_t comparand);
// Returns the previous value.
std::int32_t interlockedExchangeAdd(volatile std::int32_t* address, std::int32_t addend);

}  // namespace navsys
