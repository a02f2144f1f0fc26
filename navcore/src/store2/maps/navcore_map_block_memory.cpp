/*
 * Provides virtual memory for decoded map blocks. Map_block_arena reserves address space and hands
 * it out as a bump allocator, committing pages only as allocations reach them and reporting each
 * committed page to Cache_manager. Each Map_block_memory_region owns one page-aligned, contiguous
 * range inside an arena, with its header at offset 0. Callers get offsets from the range start
 * rather than pointers. When the arena can't extend the range, the region copies the whole range
 * into a fresh one and decommits the old pages. An arena whose reservation was fully committed and
 * then fully decommitted destroys itself. Allocation sizes are also tallied per name while logging
 * is on.
 */
#include "navcore_map_block_memory.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>

#include "navcore_alloc_mgmt.h"
#include "navcore_cache_manager.h"
#include "navcore_log.h"
#include "navcore_map_block_cache.h"
#include "navcore_strings.h"
#include "navcore_tools.h"
#include "wince/wince_vm.h"

namespace navcore {

namespace {

// a must be a power of two, and 0 stays 0. For example, 5000 rounded to 4096 gives (4999 | 4095) +
// 1 = 8192, while 4096 stays 4096.
std::uintptr_t round_up(std::uintptr_t x, std::uintptr_t a) { return x == 0 ? 0 : ((x - 1) | (a - 1)) + 1; }

std::uint8_t* round_up(std::uint8_t* p, std::size_t a) {
    return reinterpret_cast<std::uint8_t*>(round_up(reinterpret_cast<std::uintptr_t>(p), a));
}

// Truncates the address to unsigned, for log output only.
unsigned address_text(const void* p) { return unsigned(reinterpret_cast<std::uintptr_t>(p)); }

struct Allocation_stats {
    CNamedMutex mutex{"Map_block_memory_region::stats"};
    std::map<std::string, std::uint32_t> bytes;
    std::map<std::string, std::uint32_t> instances;
};

Allocation_stats& allocation_stats() {
    // Never deleted, so the stats stay usable during static destruction.
    static Allocation_stats* stats = new Allocation_stats;  // used until the process ends
    return *stats;
}

// Counts only while logging is enabled and the name is non-empty.
void count_allocation(const char* name, std::uint32_t n) {
    if (!se_log_enabled() || name == nullptr || *name == 0)
        return;
    Allocation_stats& stats = allocation_stats();
    Timed_mutex_lock lock(stats.mutex, NAVCORE_SOURCE_POS);
    stats.bytes[name] += n;
    stats.instances[name] += 1;
}

}  // namespace

// ---- arena ---------------------------------------------------------------------------

Map_block_arena::Map_block_arena() : page_size_(wince::page_size()), mutex_("Map_block_arena::mutex") {}

Map_block_arena::~Map_block_arena() { destroy(); }

// Only reserves address space; nothing is committed yet. The reservation is at least
// min_reservation and rounded to allocation_granularity. Failure throws std::bad_alloc.
void Map_block_arena::create(std::size_t n) {
    const std::size_t size = std::max<std::size_t>(round_up(n, allocation_granularity), min_reservation);
    void* base = wince::vm_reserve(size);
    if (base == nullptr) {
        se_log_err("Map_block_arena::create(%dK): allocation failed (%d)", int(size >> 10),
                   int(wince::last_error()));
        throw std::bad_alloc();
    }
    reserved_start_ = static_cast<std::uint8_t*>(base);
    allocated_finish_ = reserved_start_;
    committed_finish_ = reserved_start_;
    reserved_finish_ = reserved_start_ + size;
    se_log_err("Map_block_arena::create(%dK): allocated at %08x", int(size >> 10), address_text(base));
}

// An arena with no reservation (never created or already destroyed) never fits. The effective
// alignment is the largest of alignment, the page size when page_aligned is set, and 1. The
// subtraction runs only after p is known to be within the reservation.
bool Map_block_arena::fits(std::size_t n, std::size_t alignment, bool page_aligned) const {
    if (reserved_start_ == nullptr)
        return false;
    const std::size_t a = std::max<std::size_t>({alignment, page_aligned ? page_size_ : 0, 1});
    const std::uint8_t* p = round_up(allocated_finish_, a);
    return p <= reserved_finish_ && n <= std::size_t(reserved_finish_ - p);
}

// Starts each region on a fresh page so its pages can later be decommitted without touching a
// neighbour. The skipped bytes are counted as waste.
std::uint8_t* Map_block_arena::new_region() {
    se_log_info("Map_block_arena(%x)::new_region(): %dK (of %dK) storage was wasted", address_text(this),
                int(wasted_bytes_ >> 10), int((allocated_finish_ - reserved_start_) / 1024));
    std::uint8_t* boundary = round_up(allocated_finish_, page_size_);
    wasted_bytes_ += std::size_t(boundary - allocated_finish_);
    allocated_finish_ = boundary;
    return boundary;
}

// Committed pages always form a prefix of the reservation. Each commit call extends
// committed_finish_ by one page until the page holding p + n is covered.
std::uint8_t* Map_block_arena::allocate(std::size_t n, std::size_t alignment) {
    std::uint8_t* p = round_up(allocated_finish_, std::max<std::size_t>(alignment, 1));
    navcore_assert(p <= reserved_finish_ && n <= std::size_t(reserved_finish_ - p),
                   "aligned_allocated_finish + n <= reserved_finish_", __FILE__, __LINE__);
    if (p + n > committed_finish_) {
        Stopwatch_scope timing(commit_stopwatch_);
        std::uint8_t* const target = round_up(p + n, page_size_);
        while (committed_finish_ < target)
            commit(committed_finish_);
    }
    allocated_finish_ = p + n;
    return p;
}

// The page is reported to the cache manager before committing. On failure the commit is retried
// for as long as the out-of-memory handler reports progress, and a bad_alloc from the handler
// counts as failure. A final failure withdraws the report and throws.
void Map_block_arena::commit(std::uint8_t* page) {
    Cache_manager::instance().allocated(std::uint32_t(page_size_));
    bool committed = wince::vm_commit(page, page_size_, wince::page_readwrite);
    try {
        while (!committed && navcore_virtual_alloc_oom_handler(page_size_))
            committed = wince::vm_commit(page, page_size_, wince::page_readwrite);
    } catch (const std::bad_alloc&) {
        committed = false;
    }
    if (!committed) {
        Cache_manager::instance().deallocated(std::uint32_t(page_size_));
        se_log_err("Map_block_arena::commit(%08x): allocation failed", address_text(page));
        throw std::bad_alloc();
    }
    committed_finish_ = page + page_size_;
    ++committed_pages_;
}

// After each page is released, decommit may destroy the whole arena if that was the last committed
// page.
void Map_block_arena::decommit_page(std::uint8_t* page) {
    NAVCORE_CHECK_WINAPI(wince::vm_decommit(page, page_size_));
    --committed_pages_;
    decommit();
    Cache_manager::instance().deallocated(std::uint32_t(page_size_));
}

// Does nothing while any page is committed or while the lock is held elsewhere. It destroys the
// arena only if the whole reservation had been committed, which means no further allocation could
// succeed there.
void Map_block_arena::decommit() {
    if (committed_pages_ != 0 || !try_lock())
        return;
    if (reserved_start_ != nullptr && committed_finish_ == reserved_finish_) {
        se_log_info("Map_block_arena::decommit(): all reserved pages decommitted; calling destroy");
        destroy();
    }
    unlock();
}

// Decommits the committed prefix, returns its size to the cache manager, then releases the
// reservation. Nulling the pointers makes fits fail and a second destroy do nothing.
void Map_block_arena::destroy() {
    if (reserved_start_ == nullptr)
        return;
    const std::uint32_t pages = committed_pages_;
    if (pages != 0) {
        se_log_info("~Map_block_arena(): %d pages committed (%dK), %.1lf ms in commit()", int(pages),
                    int((std::size_t(pages) * page_size_) >> 10), double(commit_stopwatch_.elapsed_ms()));
        NAVCORE_CHECK_WINAPI(
            wince::vm_decommit(reserved_start_, std::size_t(committed_finish_ - reserved_start_)));
        committed_pages_ = 0;
        Cache_manager::instance().deallocated(std::uint32_t(std::size_t(pages) * page_size_));
    }
    NAVCORE_CHECK_WINAPI(wince::vm_release(reserved_start_, std::size_t(reserved_finish_ - reserved_start_)));
    reserved_start_ = reserved_finish_ = allocated_finish_ = committed_finish_ = nullptr;
}

// ---- region --------------------------------------------------------------------------

Map_block_memory_region::Map_block_memory_region(Map_block_cache& cache) : cache_(&cache) {}

// The arena lock is released before the range's pages are decommitted, so decommit_page can run
// its own try_lock.
Map_block_memory_region::~Map_block_memory_region() {
    release_arena();
    if (range_arena_)
        decommit_range(*range_arena_, start_, end_);
}

// alignment is at least 1. A region with no range yet takes an arena with room for the header plus
// n. A region whose arena was released or is full moves its whole range instead. The range must
// stay below 4 GiB because offsets are 32-bit.
Region_offset Map_block_memory_region::allocate(std::uint32_t n, std::uint32_t alignment, std::uint32_t flag,
                                                const char* name) {
    alignment = std::max<std::uint32_t>(alignment, 1);
    if (!current_ || !current_->fits(n, alignment, false)) {
        if (current_ || start_ != nullptr)
            move_to_new_arena(n, alignment, flag, name);
        else
            take_arena(round_up(header_bytes, alignment) + n);
    }
    std::uint8_t* p = current_->allocate(n, alignment);
    end_ = current_->allocated_finish();
    navcore_assert(std::uint64_t(end_ - start_) <= UINT32_MAX, "region_size <= UINT32_MAX", __FILE__, __LINE__);
    count_allocation(name, n);
    return Region_offset(p - start_);
}

// The first range: the header at offset 0, then the records.
void Map_block_memory_region::take_arena(std::size_t n) {
    current_ = cache_->find_arena(n);
    range_arena_ = current_;
    start_ = current_->new_region();
    current_->allocate(header_bytes, 1);
    end_ = current_->allocated_finish();
}

// Offsets stay valid across the move, but raw pointers into the old range do not. old_arena keeps
// the previous arena alive until its pages are decommitted. find_arena may return that same arena
// if the range still fits after its end.
void Map_block_memory_region::move_to_new_arena(std::uint32_t n, std::uint32_t alignment, std::uint32_t flag,
                                                const char* name) {
    if (current_)
        se_log_info("Map_block_memory_region::allocate(%d, %d, %d, %s): arena %08x could not allocate the "
                    "required amount of storage",
                    int(n), int(alignment), int(flag), name != nullptr ? name : "", address_text(current_.get()));
    release_arena();
    const shared_ptr<Map_block_arena> old_arena = range_arena_;
    std::uint8_t* const old_start = start_;
    std::uint8_t* const old_end = end_;
    const std::size_t used = std::size_t(old_end - old_start);
    current_ = cache_->find_arena(round_up(used, alignment) + n);
    range_arena_ = current_;
    start_ = current_->new_region();
    if (used != 0)
        std::memcpy(current_->allocate(used, 1), old_start, used);
    end_ = current_->allocated_finish();
    if (old_arena)
        decommit_range(*old_arena, old_start, old_end);
}

// Decommits every page of the range. start is page-aligned because new_region sets it.
void Map_block_memory_region::decommit_range(Map_block_arena& arena, std::uint8_t* start, std::uint8_t* end) {
    for (std::uint8_t* page = start; page < end; page += arena.page_size())
        arena.decommit_page(page);
}

// Only drops the lock and reference on the arena. The range and its pages stay as they are.
void Map_block_memory_region::release_arena() {
    if (!current_)
        return;
    cache_->let_go(*current_);
    current_ = shared_ptr<Map_block_arena>();
}

// Produces one line per name: total bytes and number of allocations.
std::string Map_block_memory_region::stats_text() {
    Allocation_stats& stats = allocation_stats();
    Timed_mutex_lock lock(stats.mutex, NAVCORE_SOURCE_POS);
    std::string text;
    for (const auto& entry : stats.bytes)
        text += printf_to_string("%s: %u bytes in %u\n", entry.first.c_str(), entry.second,
                                 stats.instances[entry.first]);
    return text;
}

// Every line ends in a newline, so splitting never meets a missing terminator.
void Map_block_memory_region::log_stats() {
    const std::string text = stats_text();
    std::size_t line_start = 0;
    while (line_start < text.size()) {
        const std::size_t line_end = text.find('\n', line_start);
        se_log_info("Map_block_memory_region: %s", text.substr(line_start, line_end - line_start).c_str());
        line_start = line_end + 1;
    }
}

void Map_block_memory_region::reset_stats() {
    Allocation_stats& stats = allocation_stats();
    Timed_mutex_lock lock(stats.mutex, NAVCORE_SOURCE_POS);
    stats.bytes.clear();
    stats.instances.clear();
}

}  // namespace navcore
