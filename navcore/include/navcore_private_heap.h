#pragma once
// The engine's private heaps and the address-space reservations they live in.
//
// Reserved_block_list invariants: a record is free exactly when its base is
// null; used <= size; ref_count counts pieces handed out and not released;
// current_ (when set) is the shared reservation that small requests are cut
// from; a request of 2 MiB or more gets a separate reservation that never
// becomes current. A reservation is released when its last piece goes.
// Lock: mutex_ (recursive, constant-initialised) guards the records and
// current_; the two running totals are atomics read only by diagnostics.
//
// Private_heap invariants: every block size is a class size (a multiple of 16,
// four classes per doubling from 160 bytes to 1 MiB); a free block's first word
// links the free list of its class; [pos_, committed_) is committed and
// unused, [committed_, end_) reserved only. Larger requests get a reservation
// of their own, committed whole and released on free. Class memory stays with
// the heap. Lock: mutex_ (recursive: a commit retry may trim caches whose
// buffers free memory into this heap on the same thread) guards everything.

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace navcore {

struct Reserved_block {
    char* base;
    std::size_t size;
    std::size_t used;
    std::uint32_t ref_count;
};

class Reserved_block_list {
public:
    static constexpr std::size_t separate_request = 2097152;
    static constexpr std::size_t ordinary_block = 16777216;
    static constexpr std::size_t granularity = 65536;
    static constexpr std::size_t inline_records = 256;

    constexpr Reserved_block_list() = default;

    // Address space for a heap region (not committed), or null.
    void* allocate(std::size_t size);
    // Releases the piece at address: the reservation goes with its last piece.
    void release(const void* address);

    // The record holding address, copied under the lock; false when none.
    bool find(const void* address, Reserved_block& record);
    std::size_t record_count();
    std::size_t reserved_total() const { return reserved_total_.load(); }
    std::size_t committed_total() const { return committed_total_.load(); }
    void add_committed(std::ptrdiff_t bytes) { committed_total_ += bytes; }

private:
    struct Spill;

    Reserved_block* new_block(std::size_t size);
    Reserved_block* free_record();
    Reserved_block* add_record();
    bool create(Reserved_block& record, std::size_t size);
    void deallocate(Reserved_block& record);
    static void* take(Reserved_block& record, std::size_t size);
    template <class F> Reserved_block* find_record(F&& match);

    Reserved_block records_[inline_records] = {};
    std::size_t inline_used_ = 0;
    Spill* spill_ = nullptr;
    Reserved_block* current_ = nullptr;
    pthread_mutex_t mutex_ = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
    std::atomic<std::size_t> reserved_total_{0};
    std::atomic<std::size_t> committed_total_{0};
};

// The process-wide list behind the heap memory callbacks.
Reserved_block_list& reserved_blocks();

// Heap memory actions.
constexpr std::uint32_t mem_commit = 0x1000;
constexpr std::uint32_t mem_reserve = 0x2000;
constexpr std::uint32_t mem_decommit = 0x4000;
constexpr std::uint32_t mem_release = 0x8000;

// Reserve (address ignored) or commit (retried through the virtual-memory
// out-of-memory handler, whose bad_alloc leaves through here when it gives
// up); null for another action or a failed reservation.
void* CeAllocHeapMem(void* address, std::size_t size, std::uint32_t action, std::uintptr_t data);
// Decommit or release; false for another action or a failed decommit.
bool CeFreeHeapMem(void* address, std::size_t size, std::uint32_t action, std::uintptr_t data);

class Private_heap {
public:
    static constexpr std::uint32_t class_count = 52;
    static constexpr std::size_t largest_class = 1048576;
    static constexpr std::size_t region_size = 4194304;
    static constexpr std::size_t commit_step = 65536;

    constexpr Private_heap() = default;

    // 16-byte aligned block of at least bytes (>= 1), or null when no address
    // space is left.
    void* alloc(std::size_t bytes);
    // bytes: the size the block was allocated with.
    void free(void* block, std::size_t bytes);

    // Up to `count` (>= 1) blocks of one class under one lock taking, linked
    // through their first word from `first`; returns how many (0: none).
    std::uint32_t alloc_batch(std::uint32_t index, std::uint32_t count, void*& first);
    // A chain of blocks of one class linked through their first word from
    // first to last (whose link is overwritten).
    void free_batch(void* first, void* last, std::uint32_t index);

    static constexpr std::uint32_t class_index(std::size_t bytes) {
        if (bytes <= 160)
            return 0;
        const unsigned p = 63 - unsigned(__builtin_clzll(bytes - 1));  // 2^p <= bytes - 1 < 2^(p+1)
        const std::size_t step = (std::size_t(1) << p) / 4;
        const std::size_t k = (bytes - (std::size_t(1) << p) + step - 1) / step;  // 1..4
        return std::uint32_t((p - 7) * 4 + (k - 1));
    }
    static std::size_t class_bytes(std::uint32_t index);

private:
    struct Free_block {
        Free_block* next;
    };

    void* alloc_class(std::uint32_t index);
    bool make_room(std::size_t bytes);
    void commit_to(char* target);
    void keep_tail();
    static void* alloc_large(std::size_t bytes);
    static void free_large(void* block, std::size_t bytes);

    Free_block* lists_[class_count] = {};
    char* pos_ = nullptr;
    char* committed_ = nullptr;
    char* end_ = nullptr;
    pthread_mutex_t mutex_ = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
};

// The engine heaps 0 .. navcore_heap_last - 1 (asserts the index).
Private_heap& engine_heap(int heap);

}  // namespace navcore
