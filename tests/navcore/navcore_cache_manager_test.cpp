/*
 * Tests the process-wide Cache_manager: how it combines the memory and cache limits, how it trims
 * queued buffers oldest first once allocation passes the limit, how it asks registered caches to
 * shrink, how it reserves transient memory, and how it derives a cache limit from free physical
 * memory. The fixture routes memory status through fake_status, so each test sets available memory
 * in g_avail_phys, and it clears both limits before each test. Counted_buffer adds its size to the
 * manager's count when built, removes it when destroyed and records its id in freed_, so a test
 * reads the trim order from freed_.
 */
#include "navcore_cache_manager.h"
#include "navcore_env.h"
#include "navcore_exceptions.h"
#include "navcore_log.h"
#include "wince/wince_kernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using navcore::Cache_manager;
using navcore::shared_ptr;
using navcore::weak_ptr;

namespace {

constexpr std::uint32_t MiB = 1048576;

// The available physical memory that the manager reads (the watcher thread
// reads it too), set by each test.
std::atomic<std::uint64_t> g_avail_phys{0};
// The struct is reset before filling, so every field other than total (8 GiB) and available memory
// is zero. The atomic load keeps the watcher thread's reads well defined.
bool fake_status(wince::Memory_status& status) {
    status = wince::Memory_status{};
    status.total_phys = 8ull << 30;
    status.avail_phys = g_avail_phys;
    return true;
}

// A cache buffer that holds its bytes in the manager's count, as the real
// page and block buffers do.
struct Counted_buffer : Cache_manager::Buffer {
    Counted_buffer(std::uint32_t bytes, int id, std::vector<int>* freed)
        : bytes_(bytes), id_(id), freed_(freed) {
        // The count changes in the constructor and the destructor, so currently_allocated falls
        // only when the manager's reference is the last one and the buffer is destroyed.
        Cache_manager::instance().allocated(bytes_);
    }
    ~Counted_buffer() override {
        Cache_manager::instance().deallocated(bytes_);
        if (freed_)
            freed_->push_back(id_);
    }
    std::uint32_t size_bytes() const override { return bytes_; }
    std::uint32_t bytes_;
    int id_;
    std::vector<int>* freed_;
};

struct Recording_cache : navcore::Resizable_cache {
    explicit Recording_cache(std::vector<std::string>* calls, std::string name)
        : calls_(calls), name_(std::move(name)) {}
    std::string name() const override { return name_; }
    // Records each request as "name:bytes" and frees nothing, so the tests see exactly what each
    // cache was asked for.
    bool shrink(std::uint32_t bytes) override {
        calls_->push_back(name_ + ":" + std::to_string(bytes));
        return false;
    }
    std::vector<std::string>* calls_;
    std::string name_;
};

class CacheManager : public ::testing::Test {
protected:
    void SetUp() override {
        g_avail_phys = 4ull << 30;  // plenty: the free-memory check leaves the limit alone
        navcore::set_memory_status_source(fake_status);
        // Zero means no limit (see the first test), so limits set by earlier tests do not carry
        // over.
        manager().set_memory_limit(0);
        manager().set_cache_limit(0);
    }
    void TearDown() override { navcore::set_memory_status_source(nullptr); }

    static Cache_manager& manager() { return Cache_manager::instance(); }

    // Queues a buffer of bytes; the weak reference is the owner's handle.
    weak_ptr<Cache_manager::Buffer> queue(std::uint32_t bytes, int id) {
        shared_ptr<Cache_manager::Buffer> buffer(new Counted_buffer(bytes, id, &freed_));
        weak_ptr<Cache_manager::Buffer> handle(buffer);
        manager().add_buffer(buffer);
        // add_buffer leaves the caller's pointer empty, so the manager holds the only strong
        // reference and the weak handle expires when a trim drops the buffer.
        EXPECT_FALSE(buffer);
        return handle;
    }

    std::vector<int> freed_;
};

}  // namespace

TEST_F(CacheManager, AllocationLimitTakesTheSmallerLimitWithZeroMeaningNone) {
    struct Case {
        std::uint32_t memory, cache, expected;
    };
    // Two zeros give 4294967295, the largest 32-bit value. Otherwise the smaller nonzero limit
    // wins: 3 MiB and 5 MiB give 3 MiB.
    const Case cases[] = {{96 * MiB, 0, 96 * MiB}, {0, 0, 4294967295u}, {0, 5 * MiB, 5 * MiB},
                          {10 * MiB, 5 * MiB, 5 * MiB}, {3 * MiB, 5 * MiB, 3 * MiB}};
    for (const Case& c : cases) {
        manager().set_memory_limit(c.memory);
        manager().set_cache_limit(c.cache);
        EXPECT_EQ(manager().allocation_limit(), c.expected) << c.memory << " " << c.cache;
    }
}

TEST_F(CacheManager, CacheLimitTrimsOnlyAboveTheFloorAndAsksEveryCacheForTheOverflow) {
    std::vector<std::string> calls;
    Recording_cache cache(&calls, "pager");
    manager().set_memory_limit(1000000);
    // 1,572,864 bytes is 1.5 MiB; even this far over the 1,000,000 limit, no cache is asked until
    // the count passes it.
    manager().allocated(1572864);
    EXPECT_TRUE(calls.empty());
    manager().allocated(1);  // 1,572,865 allocated: 572,865 over the limit
    ASSERT_EQ(calls, std::vector<std::string>{"pager:572865"});
    manager().set_memory_limit(1572000);  // 865 over: each cache is still asked for 512 KiB
    calls.clear();
    manager().allocated(0);
    EXPECT_EQ(calls, std::vector<std::string>{"pager:524288"});
    // Both the limit and the count go back to where the test found them, so later tests see no
    // leftover bytes.
    manager().set_memory_limit(0);
    manager().deallocated(1572865);
}

TEST_F(CacheManager, TrimDropsTheLeastRecentlyQueuedBuffersFirst) {
    for (int id = 1; id <= 6; ++id)
        queue(MiB, id);  // 6 MiB counted
    // A free-memory check with 1 MiB available and the 2 MiB floor sets a
    // 5 MiB limit; the next allocation trims to it, oldest first.
    g_avail_phys = MiB;
    manager().check_free_memory_limit_();
    EXPECT_EQ(manager().cache_limit(), 5 * MiB);
    // allocated(0) runs the limit check without changing the count: 6 MiB against 5 MiB drops only
    // buffer 1.
    manager().allocated(0);
    EXPECT_EQ(freed_, (std::vector<int>{1}));
    // 5 MiB held against 3 MiB drops the next two oldest, buffers 2 and 3.
    manager().set_cache_limit(3 * MiB);
    manager().allocated(0);
    EXPECT_EQ(freed_, (std::vector<int>{1, 2, 3}));
    manager().set_cache_limit(0);
    // With no limit, a forced trim drains all six buffers and still returns false, since they held
    // 6 MiB of the 100 MiB asked for.
    EXPECT_TRUE(manager().shrink_caches(100 * MiB, true) == false);
    EXPECT_EQ(freed_, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST_F(CacheManager, UnforcedTrimStopsAtOneMebibyteWhileForcedTrimDrains) {
    for (int id = 1; id <= 4; ++id)
        queue(MiB, id);
    // 4 MiB queued: an unforced trim frees down to 1 MiB and reports false, because 3 MiB falls
    // short of the request.
    EXPECT_FALSE(manager().shrink_caches(100 * MiB, false));
    EXPECT_EQ(manager().currently_allocated(), MiB);
    EXPECT_EQ(manager().queued_buffers(), 1u);
    EXPECT_FALSE(manager().shrink_caches(100 * MiB, false));  // at the floor: nothing at all
    EXPECT_EQ(manager().queued_buffers(), 1u);
    EXPECT_FALSE(manager().shrink_caches(100 * MiB, true));
    EXPECT_EQ(manager().queued_buffers(), 0u);
}

TEST_F(CacheManager, ForcedTrimFreesAtLeastHalfAMebibyteAndReportsTheRequest) {
    for (int id = 1; id <= 8; ++id)
        queue(200000, id);
    // Returns true because the 600,000 bytes freed cover the 100,000 asked for.
    EXPECT_TRUE(manager().shrink_caches(100000, true));
    EXPECT_EQ(freed_, (std::vector<int>{1, 2, 3}));  // 600,000 >= 524,288
    EXPECT_FALSE(manager().shrink_caches(5 * MiB, true));  // drained: 1,000,000 freed
    EXPECT_EQ(manager().queued_buffers(), 0u);
}

TEST_F(CacheManager, AcquireTakesAQueuedBufferBackAndAddPutsItInFront) {
    weak_ptr<Cache_manager::Buffer> a = queue(MiB, 1);
    weak_ptr<Cache_manager::Buffer> b = queue(MiB, 2);
    // Taking a buffer back removes it from the queue and marks its position invalid, so it is no
    // longer a trim candidate while held.
    shared_ptr<Cache_manager::Buffer> got = manager().acquire_buffer(a);
    ASSERT_TRUE(got);
    EXPECT_EQ(manager().queued_buffers(), 1u);
    EXPECT_EQ(got->queue_pos, Cache_manager::Buffer::invalid_queue_pos());
    manager().add_buffer(got);  // now a is the newest: b goes first
    // One forced trim drops b alone, because b's 1 MiB already covers the 512 KiB minimum; b's
    // handle then yields nothing while a's still works.
    EXPECT_TRUE(manager().shrink_caches(1, true));
    EXPECT_EQ(freed_, std::vector<int>{2});
    EXPECT_FALSE(manager().acquire_buffer(b));
    EXPECT_TRUE(manager().acquire_buffer(a));
}

TEST_F(CacheManager, BufferHeldElsewhereLeavesTheQueueUnfreedWithAWarning) {
    se_log_init();
    // Logging is switched on so the trim's warning path runs with a live log.
    se_log_enable(true);
    shared_ptr<Cache_manager::Buffer> held(new Counted_buffer(MiB, 1, &freed_));
    shared_ptr<Cache_manager::Buffer> handed = held;
    manager().add_buffer(handed);
    // held keeps the buffer alive, so the trim removes it from the queue without destroying it;
    // nothing is recorded in freed_ and the count keeps its 1 MiB.
    EXPECT_FALSE(manager().shrink_caches(MiB, true));
    EXPECT_TRUE(freed_.empty());
    EXPECT_EQ(manager().queued_buffers(), 0u);
    EXPECT_EQ(held->queue_pos, Cache_manager::Buffer::invalid_queue_pos());
}

TEST_F(CacheManager, BrokenInvariantsRaiseTheEngineAssertion) {
    shared_ptr<Cache_manager::Buffer> buffer(new Counted_buffer(1024, 1, nullptr));
    shared_ptr<Cache_manager::Buffer> copy = buffer;
    manager().add_buffer(copy);
    shared_ptr<Cache_manager::Buffer> again = buffer;
    // Adding a buffer that is already queued, or deallocating more than is counted, throws
    // E_assertion_failed.
    EXPECT_THROW(manager().add_buffer(again), navcore::E_assertion_failed);
    EXPECT_THROW(manager().deallocated(manager().currently_allocated() + 1), navcore::E_assertion_failed);
    // Drains the one queued copy, so this buffer does not stay queued into later tests.
    manager().shrink_caches(1, true);
}

TEST_F(CacheManager, AnnouncedTransientMemoryTrimsTheCachesFirst) {
    for (int id = 1; id <= 4; ++id)
        queue(MiB, id);
    manager().set_memory_limit(5 * MiB);
    navcore::Transient_memory_slot slot;
    {
        // 4 MiB queued plus a 2 MiB reservation is 6 MiB against the 5 MiB limit, so the oldest
        // buffer goes and 3 + 2 fits.
        navcore::Transient_memory_reservation pass(slot, 2 * MiB);  // 4 + 2 > 5
        EXPECT_EQ(freed_, std::vector<int>{1});
        EXPECT_EQ(manager().reserved_transient_memory_(), 2 * MiB);
    }
    // The reservation ends with its scope and returns the reserved amount to 0.
    EXPECT_EQ(manager().reserved_transient_memory_(), 0u);
    manager().shrink_caches(100 * MiB, true);
}

TEST_F(CacheManager, SixtyFifthTransientSlotIsRefused) {
    std::uint32_t last = 0;
    // Slots are taken until the manager refuses; the last one granted is 63.
    for (std::uint32_t slot = manager().new_transient_slot(); slot != Cache_manager::no_transient_slot;
         slot = manager().new_transient_slot())
        last = slot;
    EXPECT_EQ(last, 63u);
    EXPECT_EQ(manager().new_transient_slot(), Cache_manager::no_transient_slot);
    // Memory set on the refused slot is ignored, so only slot 63's 1 MiB is reserved.
    manager().set_transient_memory(Cache_manager::no_transient_slot, MiB);
    manager().set_transient_memory(63, MiB);
    EXPECT_EQ(manager().reserved_transient_memory_(), MiB);
    manager().set_transient_memory(63, 0);
}

TEST_F(CacheManager, FreeMemoryCheckNeverSetsALimitBelowOneMebibyte) {
    struct Case {
        std::uint64_t avail;
        std::uint32_t expected;
    };
    // min_free_memory is the environment's 2 MiB.
    const Case cases[] = {{0, MiB}, {MiB, MiB}, {10 * MiB, 8 * MiB}, {2048ull * MiB, 0}};
    for (const Case& c : cases) {
        manager().set_cache_limit(0);
        g_avail_phys = c.avail;
        manager().check_free_memory_limit_();
        EXPECT_EQ(manager().cache_limit(), c.expected) << c.avail;
    }
}

TEST_F(CacheManager, WatcherKeepsTheCacheLimitInStepWithFreeMemory) {
    g_avail_phys = 50 * MiB;
    // A 10 ms period makes the watcher recheck quickly. Both waits share one 10 s deadline; with
    // nothing counted, 50 MiB free gives 48 MiB, then 30 MiB gives 28 MiB.
    manager().set_watch_period(10);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (manager().cache_limit() != 48 * MiB && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(manager().cache_limit(), 48 * MiB);
    g_avail_phys = 30 * MiB;
    while (manager().cache_limit() != 28 * MiB && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(manager().cache_limit(), 28 * MiB);
    // Restores the default period for later tests.
    manager().set_watch_period(Cache_manager::watch_period_ms);
}

TEST_F(CacheManager, FreeMemoryFloorComesFromTheEnvironment) {
    {
        // The braces end the environment update before the check reads min_free_memory.
        navcore::Env_update update(true);
        update->min_free_memory = 16 * MiB;
    }
    manager().allocated(10 * MiB);
    g_avail_phys = 4 * MiB;  // 10 + 4 - 16 is negative: the floor of 1 MiB holds
    manager().check_free_memory_limit_();
    EXPECT_EQ(manager().cache_limit(), MiB);
    manager().set_cache_limit(0);
    manager().deallocated(10 * MiB);
    // Puts back the 2 MiB floor that the other tests' arithmetic assumes.
    navcore::Env_update update(true);
    update->min_free_memory = 2 * MiB;
}
