/*
 * Hands out fixed-size page buffers carved from reserved virtual memory. Each Vm_region reserves
 * one span of address space and splits it into equal chunks. Each chunk is reserved (no memory
 * behind it), committed and free, in use, or read only. Freed chunks go to committed_free_ for
 * cheap reuse or are decommitted at once. Store_buffer_alloc_impl keeps a list of regions under
 * one mutex and picks a region whose chunk size matches the request exactly. Every allocation and
 * release is reported to Cache_manager. Store_page_buffer ties one chunk to the lifetime of an
 * object that shares ownership of its allocator.
 */
#include "navcore_store_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "navcore_alloc_mgmt.h"
#include "navcore_log.h"
#include "navcore_tools.h"
#include "wince/wince_vm.h"

namespace navcore {

Vm_region::Vm_region(std::uint32_t size, std::uint32_t chunk_size)
    : base_(nullptr), size_(size), chunk_size_(chunk_size) {
    // chunk_size must be at least one VM page and must divide size exactly, so every chunk starts
    // on a VM page boundary and can be committed or protected on its own.
    NAVCORE_ASSERT(chunk_size >= wince::page_size() && size % chunk_size == 0);
    base_ = static_cast<std::uint8_t*>(wince::vm_reserve(size));
    if (!base_) {
        se_log_err("Store_buffer_alloc_impl::Vm_region(): unable to reserve %u KB", size / 1024);
        throw std::bad_alloc();
    }
    const std::uint32_t count = size / chunk_size;
    chunks_.assign(count, Chunk::reserved);
    reserved_free_.reserve(count);
    // Pushed in descending order, so back() hands out chunk 0 first and the region fills from its
    // lowest address.
    for (std::uint32_t chunk = count; chunk-- > 0;)
        reserved_free_.push_back(chunk);
    committed_free_.reserve(count);
    se_log_info("Store_buffer_alloc_impl::Vm_region(): created %d KB region at %x (%d byte chunks)",
                int(size / 1024), unsigned(reinterpret_cast<std::uintptr_t>(base_)), int(chunk_size));
}

Vm_region::~Vm_region() { wince::vm_release(base_, size_); }

// The allocation is counted before any commit attempt; commit takes the count back if it throws.
void* Vm_region::allocate() {
    Cache_manager::instance().allocated(chunk_size_);
    if (!committed_free_.empty()) {
        const std::uint32_t chunk = committed_free_.back();
        committed_free_.pop_back();
        chunks_[chunk] = Chunk::in_use;
        std::uint8_t* pointer = base_ + std::size_t(chunk) * chunk_size_;
        // A reused chunk still holds its previous page, so it is cleared to give the same zeroed
        // start as a fresh chunk.
        std::memset(pointer, 0, chunk_size_);
        return pointer;
    }
    NAVCORE_ASSERT(!reserved_free_.empty());
    const std::uint32_t chunk = reserved_free_.back();
    // The chunk stays in reserved_free_ until the commit succeeds, so a failed commit throws
    // without losing the chunk.
    void* pointer = commit(chunk);
    reserved_free_.pop_back();
    chunks_[chunk] = Chunk::in_use;
    return pointer;
}

void* Vm_region::commit(std::size_t chunk) {
    std::uint8_t* pointer = base_ + chunk * chunk_size_;
    bool committed = wince::vm_commit(pointer, chunk_size_, wince::page_readwrite);
    // Keeps retrying as long as the out-of-memory handler reports that it freed something; commit
    // gives up once the handler returns false.
    while (!committed && navcore_virtual_alloc_oom_handler(chunk_size_))
        committed = wince::vm_commit(pointer, chunk_size_, wince::page_readwrite);
    if (!committed) {
        Cache_manager::instance().deallocated(chunk_size_);
        se_log_err("Vm_region::allocate(): allocation of %d bytes failed", int(chunk_size_));
        throw std::bad_alloc();
    }
    return pointer;
}

// Freed chunks stay committed for the next page read, unless the cache
// manager is trimming right now: then the memory goes back at once.
void Vm_region::deallocate(void* pointer) {
    if (!pointer)
        return;
    const std::size_t chunk = chunk_of(pointer);
    const Chunk state = chunks_[chunk];
    if (state == Chunk::in_use && !Cache_manager::instance().trimming()) {
        chunks_[chunk] = Chunk::committed_free;
        committed_free_.push_back(std::uint32_t(chunk));
    } else if (state == Chunk::in_use || state == Chunk::read_only) {
        NAVCORE_CHECK_WINAPI(wince::vm_decommit(base_ + chunk * chunk_size_, chunk_size_));
        chunks_[chunk] = Chunk::reserved;
        reserved_free_.push_back(std::uint32_t(chunk));
    }
    Cache_manager::instance().deallocated(chunk_size_);
}

void Vm_region::set_readonly(void* pointer, bool readonly) {
    const std::size_t chunk = chunk_of(pointer);
    if (chunks_[chunk] == Chunk::in_use || chunks_[chunk] == Chunk::read_only)
        chunks_[chunk] = readonly ? Chunk::read_only : Chunk::in_use;
}

// Decommits whole chunks from the committed free list until at least bytes are released, so the
// result can exceed the request by up to one chunk less a byte. For example, asking 10000 bytes of
// 4096-byte chunks releases 3 chunks, 12288 bytes.
std::uint64_t Vm_region::decommit_free(std::uint64_t bytes) {
    std::uint64_t released = 0;
    while (released < bytes && !committed_free_.empty()) {
        const std::uint32_t chunk = committed_free_.back();
        committed_free_.pop_back();
        NAVCORE_CHECK_WINAPI(wince::vm_decommit(base_ + std::size_t(chunk) * chunk_size_, chunk_size_));
        chunks_[chunk] = Chunk::reserved;
        reserved_free_.push_back(chunk);
        released += chunk_size_;
    }
    return released;
}

// The pointer need not be the chunk's start; any address inside the chunk maps to it.
std::size_t Vm_region::chunk_of(const void* pointer) const {
    const std::uint8_t* ptr = static_cast<const std::uint8_t*>(pointer);
    NAVCORE_ASSERT(ptr >= base_ && ptr < base_ + size_);
    return std::size_t(ptr - base_) / chunk_size_;
}

bool Vm_region::contains(const void* pointer) const {
    const std::uint8_t* ptr = static_cast<const std::uint8_t*>(pointer);
    return ptr >= base_ && ptr < base_ + size_;
}

Store_buffer_alloc_impl::Store_buffer_alloc_impl() : mutex_("Store_buffer_alloc_impl::mutex") {}

Store_buffer_alloc_impl::~Store_buffer_alloc_impl() = default;

// A region serves only requests equal to its chunk size. When no matching region has a free chunk,
// a new region of default_size is reserved with bytes as its chunk size, which Vm_region requires
// to divide default_size. The new region is put first so that the next search finds it at once.
void* Store_buffer_alloc_impl::allocate(std::uint32_t bytes) {
    NAVCORE_ASSERT(bytes != 0);
    Timed_mutex_lock lock(mutex_, NAVCORE_SOURCE_POS);
    for (const std::unique_ptr<Vm_region>& region : regions_) {
        if (region->chunk_size() == bytes && region->free_chunks() != 0) {
            void* pointer = region->allocate();
            allocated_bytes_ += bytes;
            return pointer;
        }
    }
    regions_.insert(regions_.begin(), std::make_unique<Vm_region>(Vm_region::default_size, bytes));
    void* pointer = regions_.front()->allocate();
    allocated_bytes_ += bytes;
    return pointer;
}

// A pointer outside every region is only logged, and allocated_bytes_ stays unchanged.
void Store_buffer_alloc_impl::deallocate(void* pointer, std::uint32_t bytes) {
    NAVCORE_ASSERT(bytes != 0);
    Timed_mutex_lock lock(mutex_, NAVCORE_SOURCE_POS);
    for (const std::unique_ptr<Vm_region>& region : regions_) {
        if (region->contains(pointer)) {
            region->deallocate(pointer);
            allocated_bytes_ -= bytes;
            return;
        }
    }
    se_log_warn("Store_buffer_alloc_impl::deallocate(%08x, %d): no region found",
                unsigned(reinterpret_cast<std::uintptr_t>(pointer)), int(bytes));
}

// The memory protection changes first, and the region then records the read-only state that its
// deallocate relies on.
void Store_buffer_alloc_impl::set_readonly(void* pointer, std::uint32_t bytes, bool readonly) {
    Timed_mutex_lock lock(mutex_, NAVCORE_SOURCE_POS);
    NAVCORE_CHECK_WINAPI(
        wince::vm_protect(pointer, bytes, readonly ? wince::page_readonly : wince::page_readwrite));
    for (const std::unique_ptr<Vm_region>& region : regions_)
        if (region->contains(pointer))
            region->set_readonly(pointer, readonly);
}

// Asks each region for what is still missing. For example, for 10000 bytes, a first region that
// releases 8192 leaves 1808 to ask of the next region. The result is true when the total released
// reaches the request.
bool Store_buffer_alloc_impl::shrink(std::uint32_t bytes) {
    Timed_mutex_lock lock(mutex_, NAVCORE_SOURCE_POS);
    std::uint64_t released = 0;
    for (const std::unique_ptr<Vm_region>& region : regions_)
        released += region->decommit_free(bytes - std::min<std::uint64_t>(released, bytes));
    return released >= bytes;
}

std::uint64_t Store_buffer_alloc_impl::committed_free_bytes() const {
    Timed_mutex_lock lock(mutex_, NAVCORE_SOURCE_POS);
    std::uint64_t bytes = 0;
    for (const std::unique_ptr<Vm_region>& region : regions_)
        bytes += std::uint64_t(region->committed_free_chunks()) * region->chunk_size();
    return bytes;
}

// Read without the mutex, so the value can lag behind allocations that are still in progress on
// other threads.
std::uint64_t Store_buffer_alloc_impl::allocated_bytes() const {
    return allocated_bytes_.load(std::memory_order_relaxed);
}

std::size_t Store_buffer_alloc_impl::region_count() const {
    Timed_mutex_lock lock(mutex_, NAVCORE_SOURCE_POS);
    return regions_.size();
}

// The shared allocator handle keeps the allocator alive for as long as any buffer still has to be
// returned to it.
Store_page_buffer::Store_page_buffer(const shared_ptr<Store_buffer_alloc>& alloc, std::uint32_t size)
    : alloc_(alloc), data_(static_cast<std::uint8_t*>(alloc->allocate(size))), size_(size) {}

Store_page_buffer::~Store_page_buffer() { alloc_->deallocate(data_, size_); }

}  // namespace navcore
