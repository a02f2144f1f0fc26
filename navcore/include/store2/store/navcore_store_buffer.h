#pragma once
// Page buffers of the store pager, carved out of reserved virtual-memory
// regions one page-sized chunk at a time.
//
// Store_buffer_alloc_impl
//   invariants: allocated_bytes_ is the sum of the sizes of live allocations;
//     regions_ is newest first; a region serves only chunks of its own size.
//   lock: mutex_ ("Store_buffer_alloc_impl::mutex") guards regions_ and every
//     region's chunk states and free lists; allocated_bytes_ is read without it.
//   As a Resizable_cache it decommits the chunks kept committed when the
//   cache manager trims.
// Vm_region
//   a 32 MiB reserved range; each chunk is reserved -> committed (allocate)
//   -> free but still committed (deallocate) -> committed again, zero-filled
//   (allocate). A free chunk is decommitted, back to reserved, when the
//   cache manager trims (also when memory runs short: the out-of-memory
//   handlers trim) or when it was freed read-only. Free chunks wait on two
//   stacks (committed, reserved), so allocate never searches; a new region
//   hands out its chunks lowest first. The range is released when the region is
//   destroyed (with its allocator).
// Page_buffer
//   a Cache_manager::Buffer owning one chunk: while its owner does not need it,
//   it waits in the cache manager's queue, which may free it. Its check mark
//   is a word a reader may set once it has checked the bytes (a search tree
//   its node): every fill from the file makes a new buffer, whose mark is 0,
//   and the pager clears the mark wherever it changes the bytes in place.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "navcore_cache_manager.h"
#include "navcore_mutex.h"
#include "navcore_shared_ptr.h"

namespace navcore {

class Store_buffer_alloc {
public:
    virtual ~Store_buffer_alloc() = default;
    virtual void* allocate(std::uint32_t bytes) = 0;
    virtual void deallocate(void* pointer, std::uint32_t bytes) = 0;
    virtual void set_readonly(void* pointer, std::uint32_t bytes, bool readonly) = 0;
    virtual std::uint64_t allocated_bytes() const = 0;
};

class Vm_region {
public:
    static constexpr std::uint32_t default_size = 32u << 20;

    // Asserts chunk_size >= the VM page size and size % chunk_size == 0.
    // Throws std::bad_alloc when the address space cannot be reserved.
    Vm_region(std::uint32_t size, std::uint32_t chunk_size);
    ~Vm_region();
    Vm_region(const Vm_region&) = delete;
    Vm_region& operator=(const Vm_region&) = delete;
    Vm_region(Vm_region&&) = delete;
    Vm_region& operator=(Vm_region&&) = delete;

    // A committed, zero-filled chunk; std::bad_alloc when memory stays short.
    void* allocate();
    void deallocate(void* pointer);
    bool contains(const void* pointer) const;
    // Marks an allocated chunk read-only (or writable again).
    void set_readonly(void* pointer, bool readonly);
    // Decommits free committed chunks until at least `bytes` went (or none
    // is left); returns the bytes decommitted.
    std::uint64_t decommit_free(std::uint64_t bytes);

    std::uint32_t chunk_size() const { return chunk_size_; }
    std::uint32_t free_chunks() const { return std::uint32_t(committed_free_.size() + reserved_free_.size()); }
    std::uint32_t committed_free_chunks() const { return std::uint32_t(committed_free_.size()); }

private:
    enum class Chunk : std::uint8_t { reserved, in_use, read_only, committed_free };

    std::size_t chunk_of(const void* pointer) const;
    void* commit(std::size_t chunk);

    std::uint8_t* base_;
    std::uint32_t size_;
    std::uint32_t chunk_size_;
    std::vector<Chunk> chunks_;
    std::vector<std::uint32_t> committed_free_;  // most recently freed last
    std::vector<std::uint32_t> reserved_free_;   // lowest chunk last
};

class Store_buffer_alloc_impl : public Store_buffer_alloc, public Resizable_cache {
public:
    Store_buffer_alloc_impl();
    ~Store_buffer_alloc_impl() override;
    Store_buffer_alloc_impl(const Store_buffer_alloc_impl&) = delete;
    Store_buffer_alloc_impl& operator=(const Store_buffer_alloc_impl&) = delete;
    Store_buffer_alloc_impl(Store_buffer_alloc_impl&&) = delete;
    Store_buffer_alloc_impl& operator=(Store_buffer_alloc_impl&&) = delete;

    // Asserts bytes != 0.
    void* allocate(std::uint32_t bytes) override;
    // Memory that no region holds is logged and ignored.
    void deallocate(void* pointer, std::uint32_t bytes) override;
    void set_readonly(void* pointer, std::uint32_t bytes, bool readonly) override;
    std::uint64_t allocated_bytes() const override;

    std::string name() const override { return "Store_buffer_alloc_impl"; }
    // Decommits free chunks kept committed.
    bool shrink(std::uint32_t bytes) override;

    std::size_t region_count() const;
    std::uint64_t committed_free_bytes() const;

private:
    mutable CNamedMutex mutex_;
    std::vector<std::unique_ptr<Vm_region>> regions_;  // newest first
    std::atomic<std::uint64_t> allocated_bytes_{0};
};

// Bytes of one page; the chunk goes back to its allocator on destruction.
class Store_page_buffer : public Cache_manager::Buffer {
public:
    Store_page_buffer(const shared_ptr<Store_buffer_alloc>& alloc, std::uint32_t size);
    ~Store_page_buffer() override;
    Store_page_buffer(const Store_page_buffer&) = delete;
    Store_page_buffer& operator=(const Store_page_buffer&) = delete;
    Store_page_buffer(Store_page_buffer&&) = delete;
    Store_page_buffer& operator=(Store_page_buffer&&) = delete;

    std::uint32_t size_bytes() const override { return size_; }
    std::uint8_t* data() const { return data_; }
    std::uint32_t size() const { return size_; }
    std::atomic<std::uint32_t>& check_mark() { return check_mark_; }

private:
    shared_ptr<Store_buffer_alloc> alloc_;
    std::uint8_t* data_;
    std::uint32_t size_;
    std::atomic<std::uint32_t> check_mark_{0};
};

}  // namespace navcore
