#pragma once
// Cache manager: counts the bytes that the engine's caches hold, adds the
// transient memory that running operations announce, and trims the caches
// when the sum passes the configured limit or the limit derived from free
// physical memory. Also the memory-status line and the memory watcher.
//
// Invariants: a Buffer is queued exactly when its queue_pos is not
// invalid_queue_pos(); the queue holds one strong reference to each queued
// buffer, newest at the front; transient_slots_ <= transient_slot_count.
// Lock: mutex_ ("Cache_manager::mutex_") guards caches_, the queue, every
// buffer's queue_pos and transient_slots_. shrink_caches only tries it, so a
// trim never waits. currently_allocated_, the transient counters, the limits
// and the 512 KiB mark are atomics read and written without it; so is the
// depth of running trims, which trimming() reads.
// Resizable_cache::shrink and the destructors of dropped buffers run with
// mutex_ held: they must not wait for a lock whose holder may wait for it.
//
// The manager is made on first use (which starts the watcher thread) and
// lives until the process ends, since the watcher and the allocator may use
// it during the process exit.

#include "navcore_mutex.h"
#include "navcore_shared_ptr.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace wince {
struct Memory_status;
}

namespace navcore {

// Base of every engine cache: registered with the manager for its whole life
// and asked to shrink under memory pressure.
class Resizable_cache {
public:
    Resizable_cache();
    virtual ~Resizable_cache();
    Resizable_cache(const Resizable_cache&) = delete;
    Resizable_cache& operator=(const Resizable_cache&) = delete;
    Resizable_cache(Resizable_cache&&) = delete;
    Resizable_cache& operator=(Resizable_cache&&) = delete;

    virtual std::string name() const = 0;
    // Give back about that many bytes; the default does nothing.
    virtual bool shrink(std::uint32_t bytes);
};

class Cache_manager {
public:
    struct Queue_node;

    // A unit of cached memory held by a shared_ptr: queued with the manager
    // while its owner does not use it, taken back through a weak_ptr.
    class Buffer {
    public:
        Buffer() = default;
        virtual ~Buffer() = default;
        Buffer(const Buffer&) = delete;
        Buffer& operator=(const Buffer&) = delete;
        Buffer(Buffer&&) = delete;
        Buffer& operator=(Buffer&&) = delete;

        virtual std::uint32_t size_bytes() const;

        static Queue_node* invalid_queue_pos() { return nullptr; }
        Queue_node* queue_pos = invalid_queue_pos();
    };

    static constexpr std::uint32_t transient_slot_count = 64;
    static constexpr std::uint32_t no_transient_slot = 0xFFFFFFFFu;
    static constexpr std::uint32_t inline_queue_nodes = 8192;
    static constexpr std::uint32_t default_memory_limit = 268435456;
    static constexpr std::uint32_t min_cache_size_ = 1048576;
    static constexpr std::uint32_t min_shrink_bytes_ = 524288;
    static constexpr std::uint32_t watch_period_ms = 2000;

    // Made on first use, with the watcher thread.
    static Cache_manager& instance();
    // The manager when it exists, else null (never makes it).
    static Cache_manager* instance_if_made();

    void set_memory_limit(std::uint32_t bytes) { memory_limit_ = bytes; }
    void set_cache_limit(std::uint32_t bytes) { cache_limit_ = bytes; }
    std::uint32_t memory_limit() const { return memory_limit_; }
    std::uint32_t cache_limit() const { return cache_limit_; }
    // min(memory_limit_, cache_limit_), each 0 read as 4,294,967,295.
    std::uint32_t allocation_limit() const;
    std::uint32_t reserved_transient_memory_() const;
    std::uint32_t currently_allocated() const { return currently_allocated_; }

    // Cache memory regions call these before they commit and after they release.
    void allocated(std::uint32_t bytes);
    void deallocated(std::uint32_t bytes);

    void add_cache(Resizable_cache* cache);
    void remove_cache(Resizable_cache* cache);

    // Queues the buffer at the front and empties the caller's pointer.
    void add_buffer(shared_ptr<Buffer>& buffer);
    // The buffer taken out of the queue, or empty when it was trimmed.
    shared_ptr<Buffer> acquire_buffer(const weak_ptr<Buffer>& buffer);
    std::size_t queued_buffers();

    // The next free counter, or no_transient_slot once all 64 are handed out.
    std::uint32_t new_transient_slot();
    // Sets the counter (ignored for no_transient_slot) and checks the limit.
    void set_transient_memory(std::uint32_t slot, std::uint32_t bytes);

    void check_cache_limit_();
    void check_free_memory_limit_();
    // Trims; true when at least bytes were freed. force: drain past the
    // 1 MiB floor (the out-of-memory handlers).
    bool shrink_caches(std::uint64_t bytes, bool force);
    // Whether a trim is under way (memory freed now should go back to the
    // system rather than be kept for reuse).
    bool trimming() const { return trim_depth_.load(std::memory_order_relaxed) != 0; }

    // Wakes the watcher thread for a free-memory check now (the engine heap
    // asks for one every 512 KiB of requests). Takes no lock and logs nothing.
    void request_free_memory_check();

    // Test hook: runs the watcher's next pass now and every period_ms after.
    void set_watch_period(std::uint32_t period_ms);

    Cache_manager(const Cache_manager&) = delete;
    Cache_manager& operator=(const Cache_manager&) = delete;
    Cache_manager(Cache_manager&&) = delete;
    Cache_manager& operator=(Cache_manager&&) = delete;

private:
    struct State;

    Cache_manager();
    ~Cache_manager() = delete;
    void start_watcher();
    static std::uint32_t watcher_main(void* manager);
    Queue_node* take_node();
    void drop_node(Queue_node* node);
    shared_ptr<Buffer> unlink_back();

    CNamedMutex mutex_;
    State* state_;
    std::atomic<std::uint32_t> memory_limit_{default_memory_limit};
    std::atomic<std::uint32_t> cache_limit_{0};
    std::atomic<std::uint32_t> currently_allocated_{0};
    std::atomic<std::uint32_t> transient_memory_[transient_slot_count] = {};
    std::uint32_t transient_slots_ = 0;
    std::atomic<std::uint32_t> allocated_mark_{0};
    std::atomic<int> trim_depth_{0};
    std::atomic<std::uint32_t> watch_period_{watch_period_ms};
};

// Free forms acting on the instance.
void allocated(std::uint32_t bytes);
void deallocated(std::uint32_t bytes);
void add_buffer(shared_ptr<Cache_manager::Buffer>& buffer);
shared_ptr<Cache_manager::Buffer> acquire_buffer(const weak_ptr<Cache_manager::Buffer>& buffer);
std::uint32_t new_transient_slot();
void set_transient_memory(std::uint32_t slot, std::uint32_t bytes);
// Acts only on a manager that exists (false otherwise).
bool shrink_caches(std::uint64_t bytes, bool force);
void check_free_memory_limit_();
std::uint32_t currently_allocated();

// One transient counter, zeroed when the handle goes.
class Transient_memory_slot {
public:
    Transient_memory_slot() : index_(new_transient_slot()) {}
    ~Transient_memory_slot() { set(0); }
    Transient_memory_slot(const Transient_memory_slot&) = delete;
    Transient_memory_slot& operator=(const Transient_memory_slot&) = delete;
    Transient_memory_slot(Transient_memory_slot&&) = delete;
    Transient_memory_slot& operator=(Transient_memory_slot&&) = delete;

    void set(std::uint32_t bytes) { set_transient_memory(index_, bytes); }
    std::uint32_t index() const { return index_; }

private:
    std::uint32_t index_;
};

// Announces bytes on a slot for a scope.
class Transient_memory_reservation {
public:
    Transient_memory_reservation(Transient_memory_slot& slot, std::uint32_t bytes) : slot_(&slot) {
        slot_->set(bytes);
    }
    ~Transient_memory_reservation() { slot_->set(0); }
    Transient_memory_reservation(const Transient_memory_reservation&) = delete;
    Transient_memory_reservation& operator=(const Transient_memory_reservation&) = delete;
    Transient_memory_reservation(Transient_memory_reservation&&) = delete;
    Transient_memory_reservation& operator=(Transient_memory_reservation&&) = delete;

private:
    Transient_memory_slot* slot_;
};

// One memory status line at level info (nothing while logging is off).
void log_ms();
// The store/program memory division check. This platform has no such
// division, so there is never anything to adjust.
void check_platform_memory_settings();

// The free-memory floor of the engine environment, in bytes.
std::uint32_t min_free_memory();

// Where the manager reads the platform memory status; tests pass a fake.
// Null restores the platform's own.
using Memory_status_source = bool (*)(wince::Memory_status& status);
void set_memory_status_source(Memory_status_source source);
bool read_memory_status(wince::Memory_status& status);

// Where log_ms reads the bytes held by the page store's buffers ("pgc").
// The page store registers its source when it is made; without one the
// figure is 0.
using Page_cache_bytes_source = std::uint64_t (*)();
void set_page_cache_bytes_source(Page_cache_bytes_source source);

}  // namespace navcore
