/*
 * Thin navsys names for the wince interlocked operations on 32-bit values, each forwarding one
 * call.
 */
#include "NSInterlocked.h"

namespace navsys {

std::int32_t interlockedIncrement(volatile std::int32_t* address) { return wince::interlocked_increment(address); }
std::int32_t interlockedDecrement(volatile std::int32_t* address) { return wince::interlocked_decrement(address); }

std::int32_t interlockedExchange(volatile std::int32_t* address, std::int32_t value) {
    return wince::interlocked_exchange(address, value);
}

std::int32_t interlockedCompareExchange(volatile std::int32_t* address, std::int32_t value, std::int32_t comparand) {
    return wince::interlocked_compare_exchange(address, value, comparand);
}

std::int32_t interlockedExchangeAdd(volatile std::int32_t* address, std::int32_t addend) {
    // The header promises the previous value, so the addend is taken back off the result. For
    // example, 5 with addend 3 is reported as 8 and returned as 5.
    return wince::interlocked_add(address, addend) - addend;
}

}  // namespace navsys
