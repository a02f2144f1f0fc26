/*
 * Tests the engine allocator's block layout, its out-of-memory retries and its raw and
 * multithreaded use. Each block carries a header ahead of the returned pointer whose first word,
 * read by header_word, records the request plus header. That total decides between a pooled list
 * and the heap. Heap failures are injected with navcore_inject_heap_failures, and the
 * out-of-memory handler is expected to ask registered caches to shrink and to drop queued
 * Cache_manager buffers between retries, logging each retry to Captured_log. Checks that only hold
 * when the engine owns global operator new test navcore_owns_global_new first.
 */
#include "navcore_alloc_mgmt.h"
#include "navcore_log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Reads the 4 bytes that sit navcore_new_header bytes before the user pointer; memcpy copies them
// out without an unaligned or type-punned read. For example, navcore_new_impl(1) gives 17.
std::uint32_t header_word(const void* p) {
    std::uint32_t word;
    std::memcpy(&word, static_cast<const char*>(p) - navcore::navcore_new_header, 4);
    return word;
}

using testing_support::Captured_log;

// A buffer that reports a size without holding it, and a cache that counts
// how often it was asked to shrink.
struct Sized_buffer : navcore::Cache_manager::Buffer {
    explicit Sized_buffer(std::uint32_t bytes) : bytes_(bytes) {}
    // The manager can drop this buffer to meet a trim without any real memory being freed.
    std::uint32_t size_bytes() const override { return bytes_; }
    std::uint32_t bytes_;
};

struct Counting_cache : navcore::Resizable_cache {
    std::string name() const override { return "counting"; }
    // Returns false on every request and counts it; the failure test expects one request per
    // retry.
    bool shrink(std::uint32_t) override {
        ++calls;
        return false;
    }
    int calls = 0;
};

// Each retry of the out-of-memory handler is expected to drop one of these buffers, so count sets
// how many retries can be paid for.
void queue_buffers(int count, std::uint32_t bytes) {
    for (int i = 0; i < count; ++i) {
        navcore::shared_ptr<navcore::Cache_manager::Buffer> buffer(new Sized_buffer(bytes));
        navcore::Cache_manager::instance().add_buffer(buffer);
    }
}

}  // namespace

// Sizes 0 through 300 are all held at once, so every address must differ; size 0 included, each
// call still yields its own non-null block.
TEST(EngineAllocator, EveryBlockIsSixteenByteAlignedAndZeroBytesGiveUniqueBlocks) {
    std::vector<char*> blocks;
    for (std::size_t size = 0; size <= 300; ++size) {
        char* p = static_cast<char*>(navcore::navcore_operator_new(size));
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u) << size;
        blocks.push_back(p);
    }
    // The global operator is checked for the same zero-size rule, whichever allocator serves this
    // build.
    void* a = ::operator new(0);
    void* b = ::operator new(0);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(a, b);
    ::operator delete(a);
    ::operator delete(b);
    std::set<char*> distinct(blocks.begin(), blocks.end());
    EXPECT_EQ(distinct.size(), blocks.size());
    for (char* p : blocks)
        navcore::navcore_delete_impl(p);
}

TEST(EngineAllocator, HeaderRecordsTheTotalThatPicksPoolOrHeap) {
    struct Case {
        std::size_t size;
        std::uint32_t total;
    };
    // 112 bytes plus the 16-byte header is the largest pool block.
    const Case cases[] = {{1, 17}, {112, 128}, {113, 129}, {5000, 5016}};
    // Size 113 totals 129, one past the largest pool block, so it goes to the heap. The header
    // records the total either way.
    for (const Case& c : cases) {
        void* p = navcore::navcore_new_impl(c.size);
        EXPECT_EQ(header_word(p), c.total) << c.size;
        navcore::navcore_delete_impl(p);
        // The block went back to its list: the same size gets it again
        // (malloc, in a pass-through build, promises no such thing).
        void* q = navcore::navcore_new_impl(c.size);
        if (navcore::navcore_owns_global_new()) {
            EXPECT_EQ(q, p) << c.size;
        }
        navcore::navcore_delete_impl(q);
    }
}

// A size above navcore_new_max cannot be recorded in the header word, so the request fails before
// the heap is tried and the handler never logs.
TEST(EngineAllocator, SizeBeyondTheHeaderFieldThrowsAtOnce) {
    Captured_log log;
    const std::size_t too_big = navcore::navcore_new_max + 1;
    EXPECT_THROW(navcore::navcore_operator_new(too_big), std::bad_alloc);
    EXPECT_EQ(navcore::navcore_new_impl(too_big), nullptr);
    EXPECT_EQ(log.count("navcore_new_oom_handler"), 0);
    if (navcore::navcore_owns_global_new()) {
        EXPECT_EQ(::operator new(too_big, std::nothrow), nullptr);
        EXPECT_THROW(static_cast<void>(::operator new[](too_big)), std::bad_alloc);
    }
}

TEST(EngineAllocator, DeleteOfNullDoesNothing) {
    navcore::navcore_delete_impl(nullptr);
    ::operator delete(nullptr);
    navcore::navcore_free_raw(nullptr, 40);
}

// 25 buffers of 4 MiB: 20 retries each drop one, leaving 5 queued. The 21st failure ends in
// bad_alloc rather than another retry.
TEST(EngineAllocator, TwentyInjectedFailuresTrimTheCachesBetweenRetriesThenBadAlloc) {
    Captured_log log;
    Counting_cache cache;
    queue_buffers(25, 4u << 20);  // each trim frees one, enough to skip the 50 ms pause
    // The first argument is the number of failures, and the second is the heap request they hit:
    // 50016, the 50000 asked for plus the header.
    navcore::navcore_inject_heap_failures(100, 50000 + 16);
    EXPECT_THROW(navcore::navcore_operator_new(50000), std::bad_alloc);
    // Cleared before the checks, so later allocations, the test framework's included, are not
    // failed.
    navcore::navcore_inject_heap_failures(0, 0);
    EXPECT_EQ(cache.calls, 20);
    EXPECT_EQ(navcore::Cache_manager::instance().queued_buffers(), 5u);
    EXPECT_EQ(log.count("navcore_new_oom_handler(): failed to allocate 50000 bytes (retry 1)"), 1);
    EXPECT_EQ(log.count("navcore_new_oom_handler(): failed to allocate 50000 bytes (retry 20)"), 1);
    EXPECT_EQ(log.count("(retry 21)"), 0);
    EXPECT_EQ(log.count("navcore_new_oom_handler(): retried allocation of 50000 bytes 20 times, giving up"), 1);

    // The series starts over: three failures, then the heap answers.
    navcore::navcore_inject_heap_failures(3, 50000 + 16);
    void* p = navcore::navcore_operator_new(50000);
    EXPECT_NE(p, nullptr);
    // 20 shrink requests from the first series plus 3 from this one.
    EXPECT_EQ(cache.calls, 23);
    // One "retry 3" line from each series: the count restarted instead of going on from 20.
    EXPECT_EQ(log.count("navcore_new_oom_handler(): failed to allocate 50000 bytes (retry 3)"), 2);
    navcore::navcore_delete_impl(p);
}

TEST(EngineAllocator, FailureOfAnotherSizeRestartsTheCount) {
    Captured_log log;
    queue_buffers(10, 4u << 20);
    // The handler is called directly; true asks the caller to retry. After two failures at 1000, a
    // failure at 2000 logs the change and counts from retry 1 again.
    EXPECT_TRUE(navcore::navcore_new_oom_handler(1000));
    EXPECT_TRUE(navcore::navcore_new_oom_handler(1000));
    EXPECT_TRUE(navcore::navcore_new_oom_handler(2000));
    EXPECT_EQ(log.count("allocation count changed from 1000 to 2000 (2)"), 1);
    EXPECT_EQ(log.count("failed to allocate 2000 bytes (retry 1)"), 1);
}

TEST(EngineAllocator, RequestsAboveOneGibibyteFailAtTheFirstFailure) {
    Captured_log log;
    queue_buffers(2, 4u << 20);
    // Exactly 1 GiB is still retried; one byte more throws at the first failure, in both the
    // operator new handler and the virtual-alloc handler.
    EXPECT_TRUE(navcore::navcore_new_oom_handler(1073741824));
    EXPECT_THROW(navcore::navcore_new_oom_handler(1073741825), std::bad_alloc);
    EXPECT_EQ(log.count("navcore_new_oom_handler(): allocation of 1073741825 bytes failed (1)"), 1);
    EXPECT_THROW(navcore::navcore_virtual_alloc_oom_handler(1073741825), std::bad_alloc);
    EXPECT_EQ(log.count("navcore_virtual_alloc_oom_handler(): allocation of 1073741825 bytes failed (1)"), 1);
}

TEST(EngineAllocator, NothrowNewYieldsNullWhenTheHeapIsExhausted) {
    if (!navcore::navcore_owns_global_new())
        GTEST_SKIP() << "the system's operators serve this build";
    // One injected failure for the 100016-byte heap request is enough for the nothrow form to give
    // null rather than throw.
    navcore::navcore_inject_heap_failures(1, 100000 + 16);
    EXPECT_EQ(::operator new(100000, std::nothrow), nullptr);
    navcore::navcore_inject_heap_failures(0, 0);
}

TEST(EngineAllocator, RawBuffersAndSizedBlocksComeBackByTheirSize) {
    // The sizes run from pool blocks through heap blocks to 2 MiB. memset proves every byte is
    // writable, and the caller passes the same size back to navcore_free_raw.
    const std::uint32_t sizes[] = {1, 16, 128, 129, 4000, 70000, 2u << 20};
    for (std::uint32_t size : sizes) {
        char* p = static_cast<char*>(navcore::navcore_alloc_raw(size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
        std::memset(p, 0x5A, size);
        navcore::navcore_free_raw(p, size);
    }
}

// Four threads each allocate 20000 blocks of (i*37 + t*11) % 600 bytes (thread 1's first is 11)
// and fill them with t+1. Once more than 64 are held, the block at i % 64 is checked byte by byte
// before it is freed, so another thread writing into it would show up in bad.
TEST(EngineAllocator, ThreadsAllocatingAndFreeingConcurrentlyKeepTheirBytes) {
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &bad] {
            std::vector<std::pair<unsigned char*, std::size_t>> held;
            for (int i = 0; i < 20000; ++i) {
                const std::size_t size = (i * 37 + t * 11) % 600;
                auto* p = static_cast<unsigned char*>(::operator new(size));
                std::memset(p, t + 1, size);
                held.emplace_back(p, size);
                if (held.size() > 64) {
                    auto [q, n] = held[i % 64];
                    for (std::size_t k = 0; k < n; ++k)
                        bad += q[k] != t + 1;
                    ::operator delete(q);
                    // Swap-remove: the last held block fills the freed slot, which keeps held at
                    // 64 entries.
                    held[i % 64] = held.back();
                    held.pop_back();
                }
            }
            for (auto [q, n] : held)
                ::operator delete(q);
        });
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(bad.load(), 0);
}
