/*
 * Backs a size-class heap with address space from the platform's virtual memory calls.
 * Reserved_block_list reserves big blocks and hands out pieces by bumping a per-block offset. It
 * counts one reference per piece and releases a block once every piece is released. Its records
 * sit inline first, then in separately mapped chunks. CeAllocHeapMem and CeFreeHeapMem are the
 * reserve, commit, decommit and release callbacks over that list. Private_heap serves small sizes
 * from per-class free lists and by bumping through a region it commits step by step, and sends
 * large sizes to reservations of their own through the same callbacks.
 */
#include "navcore_private_heap.h"

#include "navcore_alloc_mgmt.h"
#include "navcore_pthread_lock.h"

#include "wince/wince_vm.h"

#include <algorithm>
#include <new>

namespace navcore {

namespace {

// The heap layer writes nothing to the log: its notes go to this hook, which
// drops them, so that allocation never re-enters the log.
inline void heap_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void heap_trace(const char*, ...) {}

// Rounds n up to a multiple of step, e.g. round_up(5000, 4096) is 8192.
std::size_t round_up(std::size_t n, std::size_t step) { return (n + step - 1) / step * step; }

std::size_t page_size() { return wince::page_size(); }

void* vm_reserve(std::size_t size) { return wince::vm_reserve(size); }

bool vm_commit(void* address, std::size_t size) {
    return wince::vm_commit(address, size, wince::page_readwrite);
}

bool vm_decommit(void* address, std::size_t size) { return wince::vm_decommit(address, size); }

bool vm_release(void* base, std::size_t size) { return wince::vm_release(base, size); }

}  // namespace

// ---- Reserved_block_list ------------------------------------------------------

// Records beyond the inline ones live in chunks mapped directly, never through
// the allocator this list serves.
struct Reserved_block_list::Spill {
    static constexpr std::size_t bytes = 65536;
    // Capacity is what fits in the chunk after its two header fields, next and used.
    static constexpr std::size_t capacity = (bytes - 2 * sizeof(void*)) / sizeof(Reserved_block);
    Spill* next;
    std::size_t used;
    Reserved_block records[capacity];
};

template <class F>
Reserved_block* Reserved_block_list::find_record(F&& match) {
    for (std::size_t i = 0; i < inline_used_; ++i)
        if (match(records_[i]))
            return &records_[i];
    for (Spill* s = spill_; s; s = s->next)
        for (std::size_t i = 0; i < s->used; ++i)
            if (match(s->records[i]))
                return &s->records[i];
    return nullptr;
}

// Bumps the offset with no bounds check, so the caller must already know that size fits; each
// piece handed out adds one reference, dropped again by release().
void* Reserved_block_list::take(Reserved_block& record, std::size_t size) {
    void* address = record.base + record.used;
    record.used += size;
    record.ref_count += 1;
    return address;
}

void* Reserved_block_list::allocate(std::size_t size) {
    Pthread_mutex_lock lock(mutex_);
    // Requests of separate_request or more get a block of their own, which never becomes current_;
    // if that block can't be made, the request falls back to the shared path below.
    if (size >= separate_request) {
        heap_trace("Reserved_block::allocate(%zu): using separate block", size);
        if (Reserved_block* record = new_block(size))
            return take(*record, size);
        heap_trace("Reserved_block::allocate(%zu): (separate) new_block() failed, error %d", size, int(wince::last_error()));
    }
    if (current_ && current_->used + size <= current_->size)
        return take(*current_, size);
    // The current block lacks room, so a new shared block of at least ordinary_block is opened and
    // made current; the old block's unused end is left behind and the block lives until its pieces
    // are released.
    Reserved_block* record = new_block(size > ordinary_block ? size : ordinary_block);
    if (!record) {
        heap_trace("Reserved_block::allocate(%zu): new_block() failed, error %d", size, int(wince::last_error()));
        return nullptr;
    }
    current_ = record;
    return take(*record, size);
}

Reserved_block* Reserved_block_list::new_block(std::size_t size) {
    // Slots emptied by deallocate() are reused before a new one is added; a failed create() leaves
    // the record empty, so the slot stays free for later.
    Reserved_block* record = free_record();
    if (record) {
        heap_trace("Reserved_block::new_block(%zu): using existing block", size);
    } else {
        heap_trace("Reserved_block::new_block(%zu): using new block", size);
        record = add_record();
        if (!record)
            return nullptr;
    }
    return create(*record, size) ? record : nullptr;
}

Reserved_block* Reserved_block_list::free_record() {
    // An empty record has a null base; deallocate() and add_record() leave records in that state.
    return find_record([](const Reserved_block& r) { return r.base == nullptr; });
}

Reserved_block* Reserved_block_list::add_record() {
    if (inline_used_ < inline_records)
        return &records_[inline_used_++];
    // A new chunk is reserved and committed whole when there is none or the newest is full, and is
    // linked in front, so find_record sees it first.
    if (!spill_ || spill_->used == Spill::capacity) {
        void* memory = vm_reserve(Spill::bytes);
        if (!memory || !vm_commit(memory, Spill::bytes))
            return nullptr;
        Spill* chunk = static_cast<Spill*>(memory);
        chunk->next = spill_;
        chunk->used = 0;
        spill_ = chunk;
    }
    Reserved_block& record = spill_->records[spill_->used++];
    record = Reserved_block{};
    return &record;
}

bool Reserved_block_list::create(Reserved_block& record, std::size_t size) {
    // Only address space is reserved here; pages are committed later through CeAllocHeapMem with
    // mem_commit.
    size = round_up(size, granularity);
    record.size = size;
    record.used = 0;
    record.base = static_cast<char*>(vm_reserve(size));
    if (!record.base) {
        heap_trace("Reserved_block::create(%zu): error %d", size, int(wince::last_error()));
        // Size goes back to 0 so the failed record is still an empty slot.
        record.size = 0;
        return false;
    }
    heap_trace("Reserved_block::create(%zu): allocated %zuMB at %p", size, size >> 20, record.base);
    reserved_total_ += size;
    return true;
}

void Reserved_block_list::release(const void* address) {
    Pthread_mutex_lock lock(mutex_);
    const char* a = static_cast<const char*>(address);
    // Any address inside a block finds it, not only a piece's start; an address in no block is
    // ignored.
    Reserved_block* record = find_record(
        [a](const Reserved_block& r) { return r.base && r.base <= a && a < r.base + r.size; });
    if (record)
        deallocate(*record);
}

void Reserved_block_list::deallocate(Reserved_block& record) {
    heap_trace("Reserved_block::deallocate(%p, %zu): ref count is %u", record.base, record.size,
               record.ref_count);
    // A block with n pieces is released on the n-th call; a count already at 0 must not reach
    // here.
    record.ref_count -= 1;
    if (record.ref_count != 0)
        return;
    heap_trace("Reserved_block::deallocate(%p, %zu): ref count is 0, releasing memory", record.base,
               record.size);
    if (!vm_release(record.base, record.size))
        heap_trace("Reserved_block::deallocate(): error %d", int(wince::last_error()));
    reserved_total_ -= record.size;
    // Clearing current_ keeps allocate() from bumping into released address space.
    if (current_ == &record)
        current_ = nullptr;
    record = Reserved_block{};
}

bool Reserved_block_list::find(const void* address, Reserved_block& out) {
    Pthread_mutex_lock lock(mutex_);
    const char* a = static_cast<const char*>(address);
    Reserved_block* record = find_record(
        [a](const Reserved_block& r) { return r.base && r.base <= a && a < r.base + r.size; });
    if (record)
        out = *record;
    return record != nullptr;
}

std::size_t Reserved_block_list::record_count() {
    Pthread_mutex_lock lock(mutex_);
    std::size_t n = inline_used_;
    for (Spill* s = spill_; s; s = s->next)
        n += s->used;
    return n;
}

namespace {
Reserved_block_list g_reserved_blocks;
}

Reserved_block_list& reserved_blocks() { return g_reserved_blocks; }

// ---- heap memory callbacks ---------------------------------------------------------

void* CeAllocHeapMem(void* address, std::size_t size, std::uint32_t action, std::uintptr_t) {
    if (action == mem_commit) {
        // A commit here never reports failure: it repeats, running the out-of-memory handler
        // between tries, and only an exception from that handler ends it early.
        while (!vm_commit(address, size))
            navcore_virtual_alloc_oom_handler(size);
        g_reserved_blocks.add_committed(std::ptrdiff_t(size));
        heap_trace("CeAllocHeapMem(%p, %zu, MEM_COMMIT): success, result: %p (total %zuKB)", address,
                   size, address, g_reserved_blocks.committed_total() >> 10);
        return address;
    }
    if (action == mem_reserve) {
        // The address argument is ignored; the space comes from the reserved block list, and null
        // comes back when it can't supply any.
        void* result = g_reserved_blocks.allocate(size);
        heap_trace("CeAllocHeapMem(%p, %zu, MEM_RESERVE): success, result: %p (total %zuKB)", address,
                   size, result, g_reserved_blocks.reserved_total() >> 10);
        return result;
    }
    return nullptr;
}

bool CeFreeHeapMem(void* address, std::size_t size, std::uint32_t action, std::uintptr_t) {
    if (action == mem_decommit) {
        if (!vm_decommit(address, size)) {
            heap_trace("CeFreeHeapMem(%p, %zu, MEM_DECOMMIT): error %d", address, size, int(wince::last_error()));
            return false;
        }
        g_reserved_blocks.add_committed(-std::ptrdiff_t(size));
        heap_trace("CeAllocHeapMem(%p, %zu, MEM_DECOMMIT): success (total %zuKB)", address, size,
                   g_reserved_blocks.committed_total() >> 10);
        return true;
    }
    if (action == mem_release) {
        // The size is unused: release() finds the block by address and drops one reference, and
        // success is reported even when no block holds the address.
        g_reserved_blocks.release(address);
        heap_trace("CeAllocHeapMem(%p, %zu, MEM_RELEASE): total %zuKB", address, size,
                   g_reserved_blocks.reserved_total() >> 10);
        return true;
    }
    return false;
}

// ---- Private_heap ---------------------------------------------------------------------

// Class sizes: for each power of two 2^p (p = 7..19) the four sizes
// 2^p * 5/4, 6/4, 7/4 and 8/4, so a block wastes at most a fifth of itself.
std::size_t Private_heap::class_bytes(std::uint32_t index) {
    // Index 0 is 128 + 32 = 160 bytes, index 3 is 256, index 4 is 256 + 64 = 320.
    const unsigned p = 7 + index / 4;
    return (std::size_t(1) << p) + (std::size_t(1) << p) / 4 * (index % 4 + 1);
}

void* Private_heap::alloc(std::size_t bytes) {
    // Large sizes skip the heap lock; the reserved block list locks for itself.
    if (bytes > largest_class)
        return alloc_large(bytes);
    Pthread_mutex_lock lock(mutex_);
    return alloc_class(class_index(bytes));
}

void Private_heap::free(void* block, std::size_t bytes) {
    if (bytes > largest_class) {
        free_large(block, bytes);
        return;
    }
    Pthread_mutex_lock lock(mutex_);
    // The caller must pass the size it allocated with, so the block returns to its own class; the
    // block's first bytes become the list link.
    Free_block*& head = lists_[class_index(bytes)];
    Free_block* freed = static_cast<Free_block*>(block);
    freed->next = head;
    head = freed;
}

std::uint32_t Private_heap::alloc_batch(std::uint32_t index, std::uint32_t count, void*& first) {
    Pthread_mutex_lock lock(mutex_);
    // Each block taken is pushed in front, so the chain starts at the last one and ends in null;
    // first is null when nothing was taken, and fewer than count come back once memory runs out.
    Free_block* head = nullptr;
    std::uint32_t got = 0;
    while (got < count) {
        Free_block* block = static_cast<Free_block*>(alloc_class(index));
        if (!block)
            break;
        block->next = head;
        head = block;
        ++got;
    }
    first = head;
    return got;
}

void Private_heap::free_batch(void* first, void* last, std::uint32_t index) {
    Pthread_mutex_lock lock(mutex_);
    // The caller links first through last beforehand; the chain is spliced onto the class list in
    // one step.
    static_cast<Free_block*>(last)->next = lists_[index];
    lists_[index] = static_cast<Free_block*>(first);
}

void* Private_heap::alloc_class(std::uint32_t index) {
    const std::size_t bytes = class_bytes(index);
    for (;;) {
        if (Free_block* block = lists_[index]) {
            lists_[index] = block->next;
            return block;
        }
        if (std::size_t(committed_ - pos_) >= bytes) {
            void* block = pos_;
            pos_ += bytes;
            return block;
        }
        // A commit may run the out-of-memory handler, which may free blocks
        // into this heap on this thread: look again after it.
        if (!make_room(bytes))
            return nullptr;
    }
}

bool Private_heap::make_room(std::size_t bytes) {
    // A region without room for bytes is closed: its tail is kept as a free block and a new region
    // of region_size is reserved. Returning true does not promise the commit reached pos_ + bytes;
    // alloc_class() checks again.
    if (std::size_t(end_ - pos_) < bytes) {
        keep_tail();
        char* region = static_cast<char*>(CeAllocHeapMem(nullptr, region_size, mem_reserve, 0));
        if (!region)
            return false;
        pos_ = committed_ = region;
        end_ = region + region_size;
    }
    commit_to(pos_ + bytes);
    return true;
}

// Commits whole steps up to target. The commit may retry through the
// out-of-memory handler and so re-enter this heap on this thread: the mark
// moves only after it succeeded, and only within the region it was made for.
void Private_heap::commit_to(char* target) {
    if (target <= committed_)
        return;
    char* from = committed_;
    char* region_end = end_;
    // Commits whole commit_steps but never past the region end; a target 160 bytes past the mark
    // commits one step, or less if the region ends first.
    char* to = from + std::min(round_up(std::size_t(target - from), commit_step),
                               std::size_t(end_ - from));
    CeAllocHeapMem(from, std::size_t(to - from), mem_commit, 0);
    // Re-entry may have replaced the region or committed further already; then the mark stays as
    // it is.
    if (end_ == region_end && to > committed_)
        committed_ = to;
}

// The unused end of a full region still serves the largest class it holds.
void Private_heap::keep_tail() {
    const std::size_t left = std::size_t(end_ - pos_);
    // A tail smaller than the smallest class, 160 bytes, is left unused.
    if (left < class_bytes(0))
        return;
    std::uint32_t index = class_index(left);
    // Steps down when class_index gave a class bigger than the tail; e.g. a 300-byte tail keeps
    // one 256-byte block and drops the other 44.
    if (class_bytes(index) > left)
        --index;
    const std::size_t bytes = class_bytes(index);
    commit_to(pos_ + bytes);
    // If the commit did not get that far, the tail is left unused.
    if (std::size_t(committed_ - pos_) < bytes)
        return;
    Free_block* block = reinterpret_cast<Free_block*>(pos_);
    block->next = lists_[index];
    lists_[index] = block;
    pos_ += bytes;
}

void* Private_heap::alloc_large(std::size_t bytes) {
    // Reserving at least separate_request makes the list give this allocation its own block, so
    // its one release frees the whole reservation; only the pages bytes covers are committed.
    const std::size_t reserve = std::max(round_up(bytes, Reserved_block_list::granularity),
                                         Reserved_block_list::separate_request);
    void* block = CeAllocHeapMem(nullptr, reserve, mem_reserve, 0);
    if (!block)
        return nullptr;
    try {
        CeAllocHeapMem(block, round_up(bytes, page_size()), mem_commit, 0);
    } catch (...) {
        CeFreeHeapMem(block, reserve, mem_release, 0);
        throw;
    }
    return block;
}

void Private_heap::free_large(void* block, std::size_t bytes) {
    // Decommits the pages alloc_large() committed, then drops the block's single reference, which
    // releases the reservation.
    CeFreeHeapMem(block, round_up(bytes, page_size()), mem_decommit, 0);
    CeFreeHeapMem(block, bytes, mem_release, 0);
}

}  // namespace navcore
