#pragma once
// Memory of decoded map blocks: arenas of reserved virtual memory whose
// pages are committed as allocation reaches them, and the memory region of
// one block, bump-allocated from an arena and given back a whole block at a
// time.
//
// Map_block_arena
//   invariants: reserved_start_ <= allocated finish <= committed finish <=
//     reserved_finish_; committed finish = allocated finish rounded up to the
//     page size (pages of dead regions below it may since be decommitted);
//     all four bounds are 0 once the reservation went back, and such an
//     arena never fits again.
//   states: reserved -> committing (regions allocate) -> used up (committed
//     finish = reserved_finish_) -> released (its last page decommitted
//     while no region held it).
//   lock: the arena mutex is held (by try-lock) by the one region that
//     allocates from it; the committed page count is atomic.
// Map_block_memory_region
//   the records of one block in one contiguous range of one arena. Records
//   refer to each other by 32-bit offsets from the region's base, never by
//   address, so when the arena cannot take the next allocation the region
//   moves whole into an arena that can (the contents are copied, the old
//   pages decommitted). Offset 0 is the region's header and never a record,
//   so it stands for "none".

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "navcore_mutex.h"
#include "navcore_shared_ptr.h"
#include "navcore_stopwatch.h"

namespace navcore {

class Map_block_cache;

// Position of a record in its block's region.
using Region_offset = std::uint32_t;

class Map_block_arena {
public:
    static constexpr std::size_t min_reservation = 16777216;
    static constexpr std::size_t allocation_granularity = 65536;

    Map_block_arena();
    // Runs destroy.
    ~Map_block_arena();
    Map_block_arena(const Map_block_arena&) = delete;
    Map_block_arena& operator=(const Map_block_arena&) = delete;
    Map_block_arena(Map_block_arena&&) = delete;
    Map_block_arena& operator=(Map_block_arena&&) = delete;

    // Reserves max(n rounded up to the granularity, 16 MiB) of address space;
    // std::bad_alloc when that fails.
    void create(std::size_t n);
    // Whether n bytes at that alignment (page_aligned: at a page boundary)
    // fit behind the allocated finish.
    bool fits(std::size_t n, std::size_t alignment, bool page_aligned) const;
    // Moves the allocated finish to the next page boundary and returns it.
    std::uint8_t* new_region();
    // n bytes at the alignment, committing pages as needed; std::bad_alloc
    // when memory stays short.
    std::uint8_t* allocate(std::size_t n, std::size_t alignment);
    void decommit_page(std::uint8_t* page);
    // Gives the reservation back when no page is committed, the arena is used
    // up and no region holds it.
    void decommit();
    void destroy();

    bool try_lock() { return mutex_.try_enter(); }
    void unlock() { mutex_.leave(); }

    std::uint8_t* reserved_start() const { return reserved_start_; }
    std::uint8_t* reserved_finish() const { return reserved_finish_; }
    std::uint8_t* allocated_finish() const { return allocated_finish_; }
    std::uint32_t committed_pages() const { return committed_pages_; }
    std::size_t page_size() const { return page_size_; }
    std::size_t wasted_bytes() const { return wasted_bytes_; }

private:
    void commit(std::uint8_t* page);

    std::uint8_t* reserved_start_ = nullptr;
    std::uint8_t* reserved_finish_ = nullptr;
    std::uint8_t* allocated_finish_ = nullptr;
    std::uint8_t* committed_finish_ = nullptr;
    std::size_t page_size_;
    Stopwatch commit_stopwatch_;
    std::size_t wasted_bytes_ = 0;
    std::atomic<std::uint32_t> committed_pages_{0};
    CNamedMutex mutex_;
};

class Map_block_memory_region {
public:
    // Room at offset 0, so that 0 never names a record.
    static constexpr Region_offset header_bytes = 16;

    explicit Map_block_memory_region(Map_block_cache& cache);
    // Lets go of the arena and decommits the region's pages.
    ~Map_block_memory_region();
    Map_block_memory_region(const Map_block_memory_region&) = delete;
    Map_block_memory_region& operator=(const Map_block_memory_region&) = delete;
    Map_block_memory_region(Map_block_memory_region&&) = delete;
    Map_block_memory_region& operator=(Map_block_memory_region&&) = delete;

    // n zeroed bytes at a power-of-two alignment (at most the page size);
    // name keys the allocation statistics (may be empty). The offset stays
    // valid for the region's life; the address base() + offset only until
    // the next allocate.
    Region_offset allocate(std::uint32_t n, std::uint32_t alignment, std::uint32_t flag, const char* name);
    // Lets other regions allocate from the current arena.
    void release_arena();

    std::uint8_t* base() const { return start_; }
    std::uint8_t* address(Region_offset offset) const { return start_ + offset; }
    // Bytes of the region's range.
    std::uint32_t size_bytes() const { return std::uint32_t(end_ - start_); }
    const Map_block_arena* arena() const { return range_arena_.get(); }

    // Bytes and instances by allocation name (kept while engine logging is on).
    static void log_stats();
    static std::string stats_text();
    static void reset_stats();

private:
    void take_arena(std::size_t n);
    void move_to_new_arena(std::uint32_t n, std::uint32_t alignment, std::uint32_t flag, const char* name);
    void decommit_range(Map_block_arena& arena, std::uint8_t* start, std::uint8_t* end);

    Map_block_cache* cache_;
    // The arena this region allocates from while it holds its lock.
    shared_ptr<Map_block_arena> current_;
    // The arena of the range, for as long as the range lives.
    shared_ptr<Map_block_arena> range_arena_;
    std::uint8_t* start_ = nullptr;
    std::uint8_t* end_ = nullptr;
};

}  // namespace navcore
