#include "navcore_thread_block_cache.h"

#include "navcore_small_block_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

using navcore::process_small_block_pool;
using navcore::small_block_alloc;
using navcore::small_block_free;
using navcore::thread_cached_blocks;

namespace {

struct Thread_figures {
    std::uint32_t most_cached = 0;
    std::uint32_t cached_at_end = 0;
    std::uint32_t pool_free_at_end = 0;
};

// Allocates `count` blocks of 48 bytes on a thread of its own, frees them,
// and notes the thread's cache and the pool's list as the thread ends.
Thread_figures churn_on_a_thread(int count) {
    Thread_figures figures;
    std::thread worker([&] {
        std::vector<void*> blocks;
        for (int i = 0; i < count; ++i) {
            std::uint32_t size = 40;
            blocks.push_back(small_block_alloc(size));
            ASSERT_EQ(size, 48u);
        }
        for (void* block : blocks) {
            small_block_free(block, 48);
            figures.most_cached = std::max(figures.most_cached, thread_cached_blocks(48));
        }
        figures.cached_at_end = thread_cached_blocks(48);
        figures.pool_free_at_end = process_small_block_pool().free_count(48);
    });
    worker.join();
    return figures;
}

}  // namespace

TEST(ThreadBlockCache, FreedBlocksStayWithTheThreadUpToABoundAndGoBackAtItsExit) {
    const Thread_figures figures = churn_on_a_thread(500);
    EXPECT_GT(figures.cached_at_end, 0u);
    EXPECT_LE(figures.most_cached, 64u);
    // At least: the thread's own bookkeeping may free a block of the class as it ends.
    EXPECT_GE(process_small_block_pool().free_count(48), figures.pool_free_at_end + figures.cached_at_end);
}

TEST(ThreadBlockCache, BlocksMoveBetweenThreadsThroughThePool) {
    std::vector<void*> blocks(300);
    std::thread producer([&] {
        for (void*& block : blocks) {
            std::uint32_t size = 100;
            block = small_block_alloc(size);
            static_cast<char*>(block)[111] = 1;
        }
    });
    producer.join();
    std::thread consumer([&] {
        for (void* block : blocks)
            small_block_free(block, 112);
    });
    consumer.join();
    std::thread reuser([&] {
        std::uint32_t size = 112;
        void* block = small_block_alloc(size);
        EXPECT_NE(block, nullptr);
        small_block_free(block, size);
    });
    reuser.join();
}
