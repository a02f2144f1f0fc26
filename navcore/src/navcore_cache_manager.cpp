/*
 * Keeps one process-wide Cache_manager that tracks the bytes held by caches and trims them when a
 * limit is passed. The limit is the smaller of a memory limit and a cache limit, and the watcher
 * thread recomputes the cache limit from available physical memory. Evictable buffers wait in a
 * queue: add_buffer puts them at the front, acquire_buffer takes them back out, and shrink_caches
 * first asks each registered Resizable_cache to shrink, then drops buffers from the back until
 * enough bytes are freed. allocated() compares usage plus reserved transient memory with the limit
 * on every call, and runs the free-memory check itself every 512 KiB of growth. The free functions
 * at the end forward to the instance.
 */
#include "navcore_cache_manager.h"

#include "navcore_eastl_allocator.h"
#include "navcore_env.h"
#include "navcore_log.h"
#include "navcore_scoped_perf_timer.h"
#include "navcore_tools.h"
#include "wince/wince_kernel.h"
#include "wince/wince_thread.h"

#include <algorithm>
#include <functional>
#include <new>
#include <set>

namespace navcore {

namespace {

// Below this many allocated bytes, a trim that is not forced does nothing.
constexpr std::uint32_t trim_floor = Cache_manager::min_cache_size_ + Cache_manager::min_shrink_bytes_;
// When at least this much physical memory is available, the free-memory check leaves cache_limit_
// unchanged.
constexpr std::uint64_t free_memory_ceiling = 2147483648ull;
constexpr std::uint32_t allocated_check_period = 524288;

std::uint64_t kb(std::uint64_t bytes) { return bytes >> 10; }

// When set, these hooks replace the platform memory query and supply the page-cache size.
std::atomic<Memory_status_source> g_status_source{nullptr};
std::atomic<Page_cache_bytes_source> g_page_cache_source{nullptr};

// Stays null until instance() runs, so allocator paths can reach the manager without creating it.
std::atomic<Cache_manager*> g_instance{nullptr};

}  // namespace

// ---- state behind the lock ---------------------------------------------------------

struct Cache_manager::Queue_node {
    // While queued, the node holds a strong reference to its buffer, which keeps the buffer alive
    // until it is acquired or evicted.
    Queue_node* prev = nullptr;
    Queue_node* next = nullptr;
    shared_ptr<Buffer> buffer;
};

// front is the most recently added buffer and back is the next one to evict. Nodes come from the
// inline array first, through the spare list, and from the heap only after that.
struct Cache_manager::State {
    using Cache_set = std::set<Resizable_cache*, std::less<Resizable_cache*>,
                               Engine_allocator<Resizable_cache*>>;

    Cache_set caches{Cache_set::key_compare(), Engine_allocator<Resizable_cache*>("EASTL set")};
    Queue_node* front = nullptr;
    Queue_node* back = nullptr;
    std::size_t queued = 0;
    Queue_node* spare = nullptr;  // unused inline nodes, linked by next
    Queue_node nodes[inline_queue_nodes];
    wince::Handle wake = nullptr;

    // Pushes each inline node onto spare, so the last array element ends up first in the list.
    State() {
        for (Queue_node& node : nodes) {
            node.next = spare;
            spare = &node;
        }
    }
    // Tells inline nodes, which return to spare, apart from heap nodes, which drop_node deletes.
    bool is_inline(const Queue_node* node) const {
        return node >= nodes && node < nodes + inline_queue_nodes;
    }
};

namespace {
// instance() builds the manager in this buffer with placement new.
alignas(Cache_manager) unsigned char g_manager_storage[sizeof(Cache_manager)];
}

// ---- Resizable_cache and Buffer ------------------------------------------------------

Resizable_cache::Resizable_cache() { Cache_manager::instance().add_cache(this); }

Resizable_cache::~Resizable_cache() { Cache_manager::instance().remove_cache(this); }

// The base cache frees nothing when asked to shrink.
bool Resizable_cache::shrink(std::uint32_t) { return false; }

// A buffer that does not override this adds nothing to the bytes shrink_caches counts as freed.
std::uint32_t Cache_manager::Buffer::size_bytes() const { return 0; }

// ---- construction and the watcher -------------------------------------------------------

Cache_manager::Cache_manager() : mutex_("Cache_manager::mutex_"), state_(new State) {
    state_->wake = wince::create_event(false, false);
}

Cache_manager& Cache_manager::instance() {
    // The function-local static makes this run once. g_instance is published before the watcher
    // starts, so anything the watcher triggers sees the instance.
    static Cache_manager* const made = [] {
        Cache_manager* manager = new (g_manager_storage) Cache_manager();
        g_instance.store(manager, std::memory_order_release);
        manager->start_watcher();
        return manager;
    }();
    return *made;
}

Cache_manager* Cache_manager::instance_if_made() { return g_instance.load(std::memory_order_acquire); }

void Cache_manager::start_watcher() {
    // Closing the handle does not stop the thread; only the handle is released.
    wince::Handle thread = wince::create_thread(0, watcher_main, this, false, nullptr);
    if (thread)
        wince::close_handle(thread);
}

// Never stops: it ends with the process.
std::uint32_t Cache_manager::watcher_main(void* context) {
    Cache_manager* manager = static_cast<Cache_manager*>(context);
    for (;;) {
        try {
            manager->check_free_memory_limit_();
        } catch (const std::exception& e) {
            se_log_err("memory_usage_watcher_thread: %s", e.what());
        }
        wince::wait_for(manager->state_->wake, manager->watch_period_.load());
    }
}

void Cache_manager::request_free_memory_check() { wince::set_event(state_->wake); }

void Cache_manager::set_watch_period(std::uint32_t period_ms) {
    watch_period_ = period_ms;
    wince::set_event(state_->wake);
}

// ---- limits and counters ----------------------------------------------------------------

std::uint32_t Cache_manager::allocation_limit() const {
    // A limit of 0 means no limit. Example: memory limit 0 and cache limit 40 MiB give 40 MiB.
    const std::uint32_t memory = memory_limit_ ? memory_limit_.load() : 0xFFFFFFFFu;
    const std::uint32_t cache = cache_limit_ ? cache_limit_.load() : 0xFFFFFFFFu;
    return std::min(memory, cache);
}

std::uint32_t Cache_manager::reserved_transient_memory_() const {
    std::uint32_t sum = 0;
    // Only slots that have been handed out are summed.
    const std::uint32_t slots = std::min(transient_slots_, transient_slot_count);
    for (std::uint32_t i = 0; i < slots; ++i)
        sum += transient_memory_[i];
    return sum;
}

// The cache limit is checked on every call. The subtraction is unsigned, so it stays correct
// across wrap-around. Only the thread whose compare-exchange moves the mark runs the free-memory
// check, and it runs it inline.
void Cache_manager::allocated(std::uint32_t bytes) {
    currently_allocated_ += bytes;
    check_cache_limit_();
    const std::uint32_t now = currently_allocated_;
    std::uint32_t mark = allocated_mark_;
    if (std::uint32_t(now - mark) >= allocated_check_period &&
        allocated_mark_.compare_exchange_strong(mark, now))
        check_free_memory_limit_();
}

void Cache_manager::deallocated(std::uint32_t bytes) {
    if (bytes > currently_allocated_)
        navcore_assertion_failed("currently_allocated_ >= bytes", __FILE__, __LINE__);
    currently_allocated_ -= bytes;
}

// Example: 30 MiB allocated, 4 MiB reserved and a 32 MiB limit ask for 2 MiB. shrink_caches raises
// that to min_shrink_bytes_.
void Cache_manager::check_cache_limit_() {
    const std::uint64_t a = currently_allocated_;
    const std::uint64_t r = reserved_transient_memory_();
    const std::uint64_t limit = allocation_limit();
    if (a <= trim_floor || a + r <= limit)
        return;
    se_log_info("Cache_manager::check_cache_limit_(): currently_allocated_ %lluK, "
                "reserved_transient_memory_() %lluK, allocation_limit %lluK",
                (unsigned long long)kb(a), (unsigned long long)kb(r), (unsigned long long)kb(limit));
    shrink_caches(a + r - limit, false);
}

// The new cache limit lets the cache grow by whatever is available beyond min_free_memory(), and
// never drops below min_cache_size_. Example: 20 MiB allocated, 10 MiB available and a 16 MiB
// minimum give 14 MiB.
void Cache_manager::check_free_memory_limit_() {
    Scoped_perf_timer timer("Cache_manager::check_free_memory_limit_()", 0);
    log_ms();
    check_platform_memory_settings();
    wince::Memory_status status{};
    if (!read_memory_status(status) || status.avail_phys >= free_memory_ceiling)
        return;
    const std::int64_t a = currently_allocated_;
    const std::int64_t limit =
        std::max<std::int64_t>(min_cache_size_, a + std::int64_t(status.avail_phys) - min_free_memory());
    se_log_info("Cache_manager::check_free_memory_limit_(): cache limit is %lldK, resizing to %lldK",
                (long long)(a / 1024), (long long)(limit / 1024));
    cache_limit_ = std::uint32_t(limit);
}

// ---- caches and buffers ------------------------------------------------------------------

void Cache_manager::add_cache(Resizable_cache* cache) {
    Timed_mutex_lock lock(mutex_, "");
    state_->caches.insert(cache);
}

void Cache_manager::remove_cache(Resizable_cache* cache) {
    Timed_mutex_lock lock(mutex_, "");
    state_->caches.erase(cache);
}

// Takes an inline spare node when one is left and allocates a new one otherwise. The caller holds
// mutex_.
Cache_manager::Queue_node* Cache_manager::take_node() {
    Queue_node* node = state_->spare;
    if (node) {
        state_->spare = node->next;
        node->next = nullptr;
        return node;
    }
    return new Queue_node;
}

// Releases the node's buffer reference first, so the buffer can be freed even when the node is
// reused.
void Cache_manager::drop_node(Queue_node* node) {
    node->buffer.reset();
    if (!state_->is_inline(node)) {
        delete node;
        return;
    }
    node->prev = nullptr;
    node->next = state_->spare;
    state_->spare = node;
}

// The buffer must not be queued already. It goes to the front, the newest end. The caller's
// reference is reset, so afterwards only the queue node holds this pointer.
void Cache_manager::add_buffer(shared_ptr<Buffer>& buffer) {
    Timed_mutex_lock lock(mutex_, NAVCORE_SOURCE_POS);
    if (buffer->queue_pos != Buffer::invalid_queue_pos())
        navcore_assertion_failed("buffer->queue_pos == buffer->invalid_queue_pos()", __FILE__, __LINE__);
    Queue_node* node = take_node();
    node->buffer = buffer;
    node->next = state_->front;
    if (state_->front)
        state_->front->prev = node;
    else
        state_->back = node;
    state_->front = node;
    ++state_->queued;
    buffer->queue_pos = node;
    buffer.reset();
}

namespace {

void unlink(Cache_manager::Queue_node*& front, Cache_manager::Queue_node*& back,
            Cache_manager::Queue_node* node);

}  // namespace

// The expired check before locking is a shortcut. The answer that counts is the lock() under
// mutex_. A buffer handed out this way leaves the queue, so it cannot be evicted until it is
// passed to add_buffer again.
shared_ptr<Cache_manager::Buffer> Cache_manager::acquire_buffer(const weak_ptr<Buffer>& weak) {
    if (weak.expired())
        return shared_ptr<Buffer>();
    Timed_mutex_lock lock(mutex_, NAVCORE_SOURCE_POS);
    shared_ptr<Buffer> strong = weak.lock();
    if (strong && strong->queue_pos != Buffer::invalid_queue_pos()) {
        Queue_node* node = strong->queue_pos;
        unlink(state_->front, state_->back, node);
        --state_->queued;
        strong->queue_pos = Buffer::invalid_queue_pos();
        drop_node(node);
    }
    return strong;
}

std::size_t Cache_manager::queued_buffers() {
    Timed_mutex_lock lock(mutex_, "");
    return state_->queued;
}

// Requires a non-empty queue and mutex_ held by the caller. Returns the oldest buffer with its
// queue position cleared.
shared_ptr<Cache_manager::Buffer> Cache_manager::unlink_back() {
    Queue_node* node = state_->back;
    unlink(state_->front, state_->back, node);
    --state_->queued;
    shared_ptr<Buffer> strong = node->buffer;
    strong->queue_pos = Buffer::invalid_queue_pos();
    drop_node(node);
    return strong;
}

namespace {

// Closes the gap left by the node and moves front or back when the node was at either end.
void unlink(Cache_manager::Queue_node*& front, Cache_manager::Queue_node*& back,
            Cache_manager::Queue_node* node) {
    if (node->prev)
        node->prev->next = node->next;
    else
        front = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        back = node->prev;
    node->prev = node->next = nullptr;
}

}  // namespace

// ---- transient memory ----------------------------------------------------------------------

std::uint32_t Cache_manager::new_transient_slot() {
    // Slots are handed out in order and never given back. Once all are in use, every request gets
    // no_transient_slot.
    Timed_mutex_lock lock(mutex_, NAVCORE_SOURCE_POS);
    if (transient_slots_ >= transient_slot_count) {
        se_log_warn("Cache_manager::new_transient_slot(): all %u slots are in use, request refused",
                    transient_slot_count);
        return no_transient_slot;
    }
    return transient_slots_++;
}

// Slot numbers out of range are ignored. The new reservation is checked against the limit at once.
void Cache_manager::set_transient_memory(std::uint32_t slot, std::uint32_t bytes) {
    if (slot >= transient_slot_count)
        return;
    transient_memory_[slot] = bytes;
    check_cache_limit_();
}

// ---- trimming --------------------------------------------------------------------------------

bool Cache_manager::shrink_caches(std::uint64_t bytes, bool force) {
    // A forced trim ignores both thresholds. A trim that is not forced also stops once usage falls
    // to min_cache_size_.
    if (!force && currently_allocated_ <= trim_floor)
        return false;
    std::uint64_t freed = 0;
    const std::uint64_t goal = std::max<std::uint64_t>(bytes, min_shrink_bytes_);
    // Does not wait for the mutex: if it is already held, nothing is trimmed and false is
    // returned.
    if (!mutex_.try_enter())
        return false;
    ++trim_depth_;
    // Each cache gets the goal capped to 32 bits. Whatever the caches free is not added to freed.
    for (Resizable_cache* cache : state_->caches)
        cache->shrink(std::uint32_t(std::min<std::uint64_t>(goal, 0xFFFFFFFFu)));
    while (state_->back) {
        if (!force && currently_allocated_ <= min_cache_size_)
            break;
        if (freed >= goal)
            break;
        // Evicts the oldest buffer. Its size counts as freed only if the queue held the last
        // reference; otherwise the buffer lives on outside the queue.
        shared_ptr<Buffer> strong = unlink_back();
        const std::uint32_t size = strong->size_bytes();
        weak_ptr<Buffer> weak(strong);
        strong.reset();
        if (weak.expired())
            freed += size;
        else
            se_log_warn("Cache_manager::shrink_caches(%lluK of %uK): unable to free buffer",
                        (unsigned long long)kb(bytes), unsigned(kb(currently_allocated_)));
    }
    if (freed != 0)
        se_log_info("Cache_manager::shrink_caches(%lluK of %uK): freed %lluK (%d buffers remain in "
                    "queue), exiting",
                    (unsigned long long)kb(bytes), unsigned(kb(currently_allocated_)),
                    (unsigned long long)kb(freed), int(state_->queued));
    --trim_depth_;
    mutex_.leave();
    // Compared with the bytes asked for, not with the raised goal.
    return freed >= bytes;
}

// ---- free forms --------------------------------------------------------------------------------

void allocated(std::uint32_t bytes) { Cache_manager::instance().allocated(bytes); }
void deallocated(std::uint32_t bytes) { Cache_manager::instance().deallocated(bytes); }
void add_buffer(shared_ptr<Cache_manager::Buffer>& buffer) { Cache_manager::instance().add_buffer(buffer); }

shared_ptr<Cache_manager::Buffer> acquire_buffer(const weak_ptr<Cache_manager::Buffer>& buffer) {
    return Cache_manager::instance().acquire_buffer(buffer);
}

std::uint32_t new_transient_slot() { return Cache_manager::instance().new_transient_slot(); }

void set_transient_memory(std::uint32_t slot, std::uint32_t bytes) {
    Cache_manager::instance().set_transient_memory(slot, bytes);
}

// Unlike the other free forms, this one does not create the manager; without it, the call returns
// false.
bool shrink_caches(std::uint64_t bytes, bool force) {
    Cache_manager* manager = Cache_manager::instance_if_made();
    return manager && manager->shrink_caches(bytes, force);
}

void check_free_memory_limit_() { Cache_manager::instance().check_free_memory_limit_(); }

std::uint32_t currently_allocated() { return Cache_manager::instance().currently_allocated(); }

// ---- memory status -------------------------------------------------------------------------------

void set_memory_status_source(Memory_status_source source) { g_status_source = source; }

// Returns the platform query's result when no source hook is set.
bool read_memory_status(wince::Memory_status& status) {
    Memory_status_source source = g_status_source.load();
    return source ? source(status) : wince::memory_status(status);
}

std::uint32_t min_free_memory() { return get_navcore_env().min_free_memory; }

void set_page_cache_bytes_source(Page_cache_bytes_source source) { g_page_cache_source = source; }

namespace {

// Reports 0 when no source is set.
std::uint64_t page_cache_bytes() {
    Page_cache_bytes_source source = g_page_cache_source.load();
    return source ? source() : 0;
}

}  // namespace

// The store figures and the division are 0: this platform keeps no object
// store beside program memory.
void log_ms() {
    if (!se_log_enabled())
        return;
    wince::Memory_status status{};
    read_memory_status(status);
    const Cache_manager* manager = Cache_manager::instance_if_made();
    const std::uint64_t cm = manager ? manager->currently_allocated() : 0;
    se_log_info("log_ms(): avail phys: %lluK of %lluK virt: %lluK store: %dK (total %lluK) pgc: %lluK "
                "cm: %lluK str/prog div: %dK/%dK",
                (unsigned long long)kb(status.avail_phys), (unsigned long long)kb(status.total_phys),
                (unsigned long long)kb(status.avail_virtual), 0, (unsigned long long)kb(status.avail_phys),
                (unsigned long long)kb(page_cache_bytes()), (unsigned long long)kb(cm), 0, 0);
}

// Has no body, so calls to it do nothing.
void check_platform_memory_settings() {}

}  // namespace navcore
