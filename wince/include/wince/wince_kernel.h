#pragma once
// Kernel services of the Windows CE stand-in: kernel objects (events and
// threads) with their waits, recursive critical sections, interlocked
// operations, thread-local storage, sleep, the tick count and performance
// counter, local and system time with file-time conversions, the memory
// status and the calling thread's last-error code.
//
// Names: everything lives in namespace `wince` (lower_case). The engine
// runtime calls these names; the application reaches them through the
// platform layer's names (NSKernel.h, NSInterlocked.h).
//
// Error codes are the platform's own numbers (errno values); a failing call
// stores its code as the calling thread's last error.

#include <cstdint>
#include <string>

namespace wince {

// ---- kernel objects: events and threads ----------------------------------

// A kernel object is signalled or not: an event by set/reset, a thread once
// its routine has returned. Handles are reference counted: every create or
// duplicate is matched by one close_handle.
class Kernel_object;
using Handle = Kernel_object*;

constexpr uint32_t infinite = 0xFFFFFFFFu;
constexpr uint32_t wait_object_0 = 0;          // + index of the object that ended the wait
constexpr uint32_t wait_timeout = 0x102;
constexpr uint32_t wait_failed = 0xFFFFFFFFu;
constexpr uint32_t max_wait_objects = 8;

// An unnamed event. A manual-reset event stays signalled until reset and
// releases every waiter; an automatic-reset event releases exactly one waiter
// and is non-signalled again. Null only when out of memory.
Handle create_event(bool manual_reset, bool initially_signalled);
bool set_event(Handle event);
bool reset_event(Handle event);

// Waits until the object is signalled: wait_object_0, wait_timeout, or
// wait_failed for a null handle. A time-out of 0 polls; `infinite` never
// times out. Time-outs run on the monotonic clock, so the tick count's wrap
// (or a test moving it) never shortens or lengthens a wait.
uint32_t wait_for(Handle object, uint32_t timeout_ms);

// Waits until one of `count` objects (1..max_wait_objects) is signalled and
// returns wait_object_0 + its index. When several are signalled at once the
// lowest index wins, so a stop event passed first wins over the work event.
// An automatic-reset event is consumed only when it ends the wait.
uint32_t wait_for_any(const Handle* objects, uint32_t count, uint32_t timeout_ms);

Handle duplicate_handle(Handle object);
bool close_handle(Handle object);

// ---- critical sections ----------------------------------------------------

// Recursive for the owning thread: it must leave as often as it entered.
struct Critical_section;
Critical_section* create_critical_section();
void delete_critical_section(Critical_section* section);
void enter_critical_section(Critical_section* section);
bool try_enter_critical_section(Critical_section* section);
void leave_critical_section(Critical_section* section);

// ---- interlocked operations (return the new value) -------------------------

int32_t interlocked_increment(volatile int32_t* value);
int32_t interlocked_decrement(volatile int32_t* value);
int32_t interlocked_add(volatile int32_t* value, int32_t amount);
int32_t interlocked_exchange(volatile int32_t* value, int32_t replacement);
// Stores `replacement` when *value == expected; returns the value seen before.
int32_t interlocked_compare_exchange(volatile int32_t* value, int32_t replacement, int32_t expected);

// ---- thread-local storage ---------------------------------------------------

constexpr uint32_t tls_out_of_indexes = 0xFFFFFFFFu;
uint32_t tls_alloc();                      // a slot whose value is null in every thread
bool tls_free(uint32_t slot);
bool tls_set(uint32_t slot, void* value);
void* tls_get(uint32_t slot);

// ---- threads: what every caller needs (creation is in wince_thread.h) --------

void sleep_ms(uint32_t ms);                // 0 yields the processor
uint32_t current_thread_id();              // the kernel's thread id, 32 bits

// ---- tick count and performance counter ---------------------------------------

// Milliseconds since start as a 32-bit count that wraps after 2^32 ms, as the
// kernel's does. Differences must be taken with ticks_between (modulo 2^32).
uint32_t tick_count();
// Test hook: the tick count reads `value` now and runs on from there, so a
// test can cross the wrap in a few milliseconds.
void set_tick_count(uint32_t value);
// Elapsed ticks from `earlier` to `later`, correct across one wrap.
inline uint32_t ticks_between(uint32_t earlier, uint32_t later) { return later - earlier; }
inline uint32_t ticks_since(uint32_t earlier) { return tick_count() - earlier; }

uint64_t performance_counter();
uint64_t performance_frequency();          // counts per second (1 MHz)

// ---- test clock ------------------------------------------------------------------

// For tests only; the program never starts it. While the test clock runs, the
// tick count and the performance counter read a time that only
// advance_test_clock moves, and a timed wait or sleep (wait_for,
// wait_for_any, sleep_ms) ends by time-out only when that time reaches its
// deadline; signals end waits as always. A test parks the threads it drives
// (await_parked_threads), then advances the clock.
void start_test_clock();                   // at the current time
void stop_test_clock();                    // the waits parked on it time out
void advance_test_clock(uint32_t ms);
// Waits in real time, up to timeout_ms, until `count` threads are parked on
// the test clock: in a timed wait or sleep not yet signalled, or entering a
// critical section another thread holds. True when they are.
bool await_parked_threads(uint32_t count, uint32_t timeout_ms);
// The same for one thread (its current_thread_id), whatever else is parked.
bool await_parked_thread(uint32_t thread_id, uint32_t timeout_ms);

// ---- time ----------------------------------------------------------------------

struct System_time {
    uint16_t year;
    uint16_t month;          // 1..12
    uint16_t day_of_week;    // 0 = Sunday
    uint16_t day;            // 1..31
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t milliseconds;
};

// A file time counts 100-ns intervals since 1601-01-01 00:00:00.
constexpr uint64_t file_time_per_second = 10000000ull;
constexpr uint64_t file_time_of_unix_epoch = 116444736000000000ull;

System_time local_time();
System_time system_time();                 // UTC
// Sets the clock from a local time; false (EPERM) without the right to.
bool set_local_time(const System_time& local);
// False for a field out of range (year 1601..30827, valid day of month ...).
bool system_time_to_file_time(const System_time& time, uint64_t& file_time);
// False for a file time of 2^63 or more; fills day_of_week.
bool file_time_to_system_time(uint64_t file_time, System_time& time);
bool file_time_to_local_file_time(uint64_t utc, uint64_t& local);
bool local_file_time_to_file_time(uint64_t local, uint64_t& utc);

// ---- memory status --------------------------------------------------------------

struct Memory_status {
    uint32_t memory_load;        // percent of physical memory in use
    uint64_t total_phys;         // bytes (/proc/meminfo MemTotal)
    uint64_t avail_phys;         // bytes (MemAvailable)
    uint64_t total_virtual;      // the process's address-space limit
    uint64_t avail_virtual;      // total_virtual minus the process's mapped size
};
bool memory_status(Memory_status& status);
// Mapped size of this process (/proc/self/statm) in bytes; 0 when unknown.
uint64_t process_virtual_size();

// ---- last error ---------------------------------------------------------------

uint32_t last_error();
void set_last_error(uint32_t code);
std::string error_text(uint32_t code);     // UTF-8, no line end

}  // namespace wince
