/*
 * Routes every engine allocation to one of three places: blocks up to Small_block_pool::max_block
 * go to the small-block pool, larger ones go to heap 0, numbered private heaps serve
 * navcore_heap_alloc, and a NAVCORE_SYSTEM_ALLOC build uses malloc and free instead. The global
 * new and delete add a two-word header that records the block size and a check value, so delete
 * can find the size again and reject blocks it did not hand out. Heap requests are counted per
 * thread and published in batches; every 512 KiB published, a free-memory check is handed to the
 * Cache_manager watcher. Failed allocations go through out-of-memory handlers that trim caches and
 * retry, up to 20 times for the same size.
 */
#include "navcore_alloc_mgmt.h"

#include "navcore_cache_manager.h"
#include "navcore_log.h"
#include "navcore_private_heap.h"
#include "navcore_small_block_pool.h"
#include "navcore_thread_block_cache.h"
#include "navcore_tools.h"
#include "wince/wince_kernel.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace navcore {

namespace {

#ifndef NAVCORE_SYSTEM_ALLOC
constexpr std::uint32_t pool_limit = Small_block_pool::max_block;
#endif
// A free-memory check falls due each time the published request total has grown by this many bytes
// since the last mark.
constexpr std::uint64_t check_period = 524288;
// Each thread keeps its request bytes to itself until they reach this amount.
constexpr std::uint64_t publish_step = 16384;
// The out-of-memory handlers throw at once for sizes above this, without trimming.
constexpr std::size_t oom_size_limit = 1073741824;
constexpr int oom_retries = 20;

// The printf format check still applies to every call, but the body below is empty, so traces
// produce nothing.
inline void heap_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void heap_trace(const char*, ...) {}

std::atomic<std::uint64_t> g_requested{0};
std::atomic<std::uint64_t> g_requested_mark{0};
// Test hook: the next g_injected_failures requests of exactly g_injected_bytes bytes fail.
std::atomic<std::uint32_t> g_injected_failures{0};
std::atomic<std::uint32_t> g_injected_bytes{0};

// Requests not yet added to g_requested, so that one shared counter is not
// written by every heap call of every thread.
thread_local std::uint64_t t_unpublished = 0;
// A free-memory check fell due inside an allocator lock: the thread asks for
// it once it holds none.
thread_local bool t_check_due = false;

// Indexed by heap number. In a pool build, heap 0 is served by heap0_block_alloc and
// heap0_block_free, not by its entry here.
Private_heap g_heaps[navcore_heap_last];

// The check logs and takes locks, so it never runs inside the allocation
// that fell due for it (which may hold a log sink's or a caller's lock): the
// watcher thread runs it at once instead.
void refresh_free_memory_limit() {
    // Only an existing manager is woken, so an allocation made before the first instance() call
    // never creates the manager or its thread.
    if (Cache_manager* manager = Cache_manager::instance_if_made())
        manager->request_free_memory_check();
}

// Only an exact size match counts. The compare-exchange loop reloads left on each failed attempt,
// so concurrent callers take one failure each and the count never drops below zero. Example:
// inject(2, 48) makes the next two 48-byte requests return null.
bool take_injected_failure(std::uint32_t bytes) {
    if (bytes != g_injected_bytes.load(std::memory_order_relaxed))
        return false;
    std::uint32_t left = g_injected_failures.load(std::memory_order_relaxed);
    while (left > 0)
        if (g_injected_failures.compare_exchange_weak(left, left - 1))
            return true;
    return false;
}

[[noreturn]] void foreign_block(const void* block) {
    std::fprintf(stderr, "navcore_delete_impl(%p): not a block of the engine allocator\n", block);
    std::abort();
}

// One out-of-memory series: the size that failed last and its retry count.
struct Oom_counters {
    std::atomic<bool> started{false};
    std::atomic<long long> last_size{0};
    std::atomic<int> retries{0};
};

Oom_counters g_new_oom;
Oom_counters g_va_oom;

// Forces a trim of the size plus 1 MiB. shrink_caches returns false if it freed less than that or
// could not take the manager's lock; in that case the thread sleeps 50 ms before the caller
// retries.
void trim_for(std::size_t size) {
    log_ms();
    check_platform_memory_settings();
    if (!shrink_caches(std::uint64_t(size) + 1048576, true))
        wince::sleep_ms(50);
    log_ms();
}

// std::new_handler gets no size, so 0 is passed. To count_failure this looks like a change of size
// whenever the previous failure had a non-zero size.
void new_handler_adapter() { navcore_new_oom_handler(0); }

}  // namespace

Private_heap& engine_heap(int heap) {
    if (!(heap >= 0 && heap < navcore_heap_last))
        navcore_assertion_failed("heap < navcore_heap_last", __FILE__, __LINE__);
    return g_heaps[heap];
}

namespace {

// Zero-byte requests are counted too. Example: three 6000-byte requests leave pending at 6000,
// then 12000, then 18000, and the third publishes all 18000. Only the thread whose
// compare-exchange moves the mark gets the due check.
void count_request(std::uint32_t bytes) {
    std::uint64_t& pending = t_unpublished;
    pending += bytes;
    if (pending < publish_step)
        return;
    const std::uint64_t total = g_requested.fetch_add(pending) + pending;
    pending = 0;
    std::uint64_t mark = g_requested_mark.load();
    if (total - mark >= check_period && g_requested_mark.compare_exchange_strong(mark, total))
        t_check_due = true;
}

// Clears the flag before the request, so each check that falls due is asked for once.
void request_due_check() {
    if (!t_check_due)
        return;
    t_check_due = false;
    refresh_free_memory_limit();
}

}  // namespace

void* navcore_heap_alloc(int heap, std::uint32_t bytes) {
    void* block = navcore_heap_alloc_locked(heap, bytes);
    request_due_check();
    return block;
}

// Does not ask for a due check, because the caller may hold locks. The flag stays set until this
// thread's next navcore_heap_alloc or small-block allocation.
void* navcore_heap_alloc_locked(int heap, std::uint32_t bytes) {
    count_request(bytes);
    if (bytes == 0)
        return nullptr;
    Private_heap& h = engine_heap(heap);
    if (take_injected_failure(bytes)) {
        heap_trace("navcore_heap_alloc(%d, %u): error %d", heap, bytes, ENOMEM);
        return nullptr;
    }
#ifdef NAVCORE_SYSTEM_ALLOC
    (void)h;
    return std::malloc(bytes);
#else
    // Heap 0 is not taken from g_heaps; h is used only for the other heaps.
    void* block = heap == 0 ? heap0_block_alloc(bytes) : h.alloc(bytes);
    if (!block)
        heap_trace("navcore_heap_alloc(%d, %u): error %d", heap, bytes, ENOMEM);
    return block;
#endif
}

// The bytes passed must be the ones the block was allocated with. Heap 0 and the pool use them to
// find the block's size class.
void navcore_heap_free(int heap, void* block, std::uint32_t bytes) {
    if (!block)
        return;
#ifdef NAVCORE_SYSTEM_ALLOC
    (void)heap;
    (void)bytes;
    std::free(block);
#else
    if (heap == 0)
        heap0_block_free(block, bytes);
    else
        engine_heap(heap).free(block, bytes);
#endif
}

// size is passed by reference, and a request of 0 is raised to 1. navcore_free_sized raises 0 the
// same way, so the block is freed with the size it was allocated with.
void* navcore_alloc_sized(std::uint32_t& size) {
    if (size == 0)
        size = 1;
#ifndef NAVCORE_SYSTEM_ALLOC
    if (size <= pool_limit) {
        void* block = small_block_alloc(size);
        request_due_check();
        return block;
    }
#endif
    return navcore_heap_alloc(0, size);
}

void navcore_free_sized(void* block, std::uint32_t size) {
    if (size == 0)
        size = 1;
#ifndef NAVCORE_SYSTEM_ALLOC
    if (size <= pool_limit) {
        small_block_free(block, size);
        return;
    }
#endif
    navcore_heap_free(0, block, size);
}

// Takes size by value, so the caller's variable is not changed by the 0-to-1 raise.
void* navcore_alloc_raw(std::uint32_t size) { return navcore_alloc_sized(size); }

void navcore_free_raw(void* buffer, std::uint32_t size) {
    if (buffer)
        navcore_free_sized(buffer, size);
}

namespace {
// Counts calls to navcore_new_impl that pass the size check, including ones whose allocation then
// fails.
thread_local std::uint64_t thread_new_count = 0;
}  // namespace

std::uint64_t navcore_thread_new_count() { return thread_new_count; }

void* navcore_new_impl(std::size_t size) {
    if (size > navcore_new_max)
        return nullptr;
    ++thread_new_count;
    // Example: new of 0 bytes allocates 1 + navcore_new_header bytes, and that total goes into the
    // header.
    std::uint32_t total = std::uint32_t((size == 0 ? 1 : size) + navcore_new_header);
    // Saved before the call, because navcore_alloc_sized takes total by reference.
    const std::uint32_t recorded = total;
    char* block = static_cast<char*>(navcore_alloc_sized(total));
    if (!block) {
        heap_trace("navcore_new_impl(%zu): failed", size);
        return nullptr;
    }
    std::uint32_t header[2] = {recorded, recorded ^ navcore_header_check};
    std::memcpy(block, header, sizeof header);
    return block + navcore_new_header;
}

void navcore_delete_impl(void* p) {
    if (!p)
        return;
    char* block = static_cast<char*>(p) - navcore_new_header;
    std::uint32_t header[2];
    std::memcpy(header, block, sizeof header);
    // A valid header always holds more than navcore_new_header, since at least one byte is added
    // to it. A smaller value, or a check word that does not match, aborts the process.
    if ((header[0] ^ navcore_header_check) != header[1] || header[0] <= navcore_new_header)
        foreign_block(p);
    navcore_free_sized(block, header[0]);
}

// navcore_new_oom_handler in this file always returns true or throws. The loop therefore ends with
// a block, or with bad_alloc once count_failure gives up.
void* navcore_operator_new(std::size_t size) {
    if (size > navcore_new_max)
        throw std::bad_alloc();
    for (;;) {
        if (void* p = navcore_new_impl(size))
            return p;
        if (!navcore_new_oom_handler(size))
            throw std::bad_alloc();
    }
}

namespace {

// Steps 1-4 shared by both handlers; returns the retry number of this call.
int count_failure(Oom_counters& c, std::size_t size, const char* name, bool log_size_change) {
    const long long s = static_cast<long long>(size);
    bool expected = false;
    if (c.started.compare_exchange_strong(expected, true)) {
        c.last_size = s;
        c.retries = 0;
    }
    if (size > oom_size_limit) {
        se_log_info("%s(): allocation of %lld bytes failed (1)", name, s);
        throw std::bad_alloc();
    }
    const long long last = c.last_size.load();
    if (s != last) {
        if (log_size_change)
            se_log_info("%s(): allocation count changed from %lld to %lld (2)", name, last, s);
        c.retries = 0;
        c.last_size = s;
    }
    const int n = ++c.retries;
    if (n > oom_retries) {
        se_log_info("%s(): retried allocation of %lld bytes %d times, giving up", name, s, n - 1);
        c.retries = 0;
        throw std::bad_alloc();
    }
    return n;
}

}  // namespace

bool navcore_new_oom_handler(std::size_t size) {
    const int n = count_failure(g_new_oom, size, "navcore_new_oom_handler", true);
    se_log_info("navcore_new_oom_handler(): failed to allocate %lld bytes (retry %d)",
                static_cast<long long>(size), n);
    trim_for(size);
    return true;
}

// Uses its own counters, so virtual-allocation failures do not use up the retries of operator new.
// Size changes are not logged.
bool navcore_virtual_alloc_oom_handler(std::size_t size) {
    const int n = count_failure(g_va_oom, size, "navcore_virtual_alloc_oom_handler", false);
    (void)n;
    se_log_info("navcore_virtual_alloc_oom_handler(): failed to allocate %lld bytes, "
                "ne().min_free_memory is %uK",
                static_cast<long long>(size), min_free_memory() / 1024);
    trim_for(size);
    return true;
}

// Installs the std::new_handler that new_handler_adapter forwards to navcore_new_oom_handler.
void navcore_install_new_handler() { std::set_new_handler(new_handler_adapter); }

void navcore_inject_heap_failures(std::uint32_t count, std::uint32_t bytes) {
    g_injected_bytes = bytes;
    g_injected_failures = count;
}

std::uint64_t navcore_heap_requested_total() { return g_requested.load(); }

}  // namespace navcore

#ifndef NAVCORE_SYSTEM_ALLOC

// The process-wide operators: every new and delete of the program.
void* operator new(std::size_t size) { return navcore::navcore_operator_new(size); }
void* operator new[](std::size_t size) { return navcore::navcore_operator_new(size); }

// No out-of-memory retry: a failed allocation returns null, and any exception raised on the way is
// also turned into null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return navcore::navcore_new_impl(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return navcore::navcore_new_impl(size);
    } catch (...) {
        return nullptr;
    }
}

// Every delete form checks the header. Passing memory that did not come from these new operators
// aborts in foreign_block.
void operator delete(void* p) noexcept { navcore::navcore_delete_impl(p); }
void operator delete[](void* p) noexcept { navcore::navcore_delete_impl(p); }
void operator delete(void* p, std::size_t) noexcept { navcore::navcore_delete_impl(p); }
void operator delete[](void* p, std::size_t) noexcept { navcore::navcore_delete_impl(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { navcore::navcore_delete_impl(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { navcore::navcore_delete_impl(p); }

#endif
