/*
 * Tests Small_block_pool against Fake_heap, a static 1 MiB arena that logs every chunk request,
 * even refused ones, so tests can check exact refill sizes. Requests round up to 16-byte classes
 * up to 128. A refill asks for 2 × 20 blocks plus the current growth, hands one block out, lists
 * 19 and keeps the remaining bytes as reserve. Growth then rises by the chunk size divided by 16.
 * Later refills take from the reserve first, or split a larger free block when the heap refuses.
 * SetUp resets the arena, and gtest builds a fresh fixture and pool for each test.
 */
#include "navcore_small_block_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

using navcore::Small_block_pool;

namespace {

// A chunk source over a fixed arena that records every request and can be
// told to refuse.
struct Fake_heap {
    alignas(16) static char arena[1 << 20];
    static std::size_t used;
    static bool refuse;
    static std::vector<std::size_t> requests;

    static void reset() {
        used = 0;
        refuse = false;
        requests.clear();
    }
    // The request is recorded before refusing, so failed attempts still appear in requests.
    static void* chunk(std::size_t bytes) {
        requests.push_back(bytes);
        if (refuse || used + bytes > sizeof arena)
            return nullptr;
        void* p = arena + used;
        // The bump is rounded to 16 so every chunk stays 16-byte aligned. For example, a request
        // of 1000 bytes would advance used by 1008.
        used += (bytes + 15) / 16 * 16;
        return p;
    }
};
alignas(16) char Fake_heap::arena[1 << 20];
std::size_t Fake_heap::used = 0;
bool Fake_heap::refuse = false;
std::vector<std::size_t> Fake_heap::requests;

class SmallBlockPool : public ::testing::Test {
protected:
    void SetUp() override { Fake_heap::reset(); }
    Small_block_pool pool{Fake_heap::chunk};

    // alloc takes the size by reference and rewrites it to the class size, so take works on a
    // copy.
    void* take(std::uint32_t size) { return pool.alloc(size); }
};

}  // namespace

TEST_F(SmallBlockPool, RoundsEverySizeUpToItsSixteenByteClass) {
    struct Case {
        std::uint32_t asked, rounded;
    };
    const Case cases[] = {{1, 16}, {13, 16}, {16, 16}, {17, 32}, {24, 32}, {100, 112}, {112, 112},
                          {113, 128}, {128, 128}};
    for (const Case& c : cases) {
        std::uint32_t size = c.asked;
        // size goes in as the asked size and comes back rounded. For example, 100 comes back as
        // 112.
        void* block = pool.alloc(size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(size, c.rounded) << c.asked;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u) << c.asked;
        EXPECT_EQ(Small_block_pool::class_of(c.asked), Small_block_pool::class_of(c.rounded));
    }
}

TEST_F(SmallBlockPool, FirstRefillFetchesTwiceTwentyBlocksAndListsNineteen) {
    void* first = take(24);
    // The first refill of the 32-byte class asks for 1280 bytes. The first block is handed out, 19
    // are listed and 640 bytes stay as reserve. Growth becomes 1280 / 16 = 80.
    ASSERT_EQ(Fake_heap::requests, std::vector<std::size_t>{1280});  // 2 x 20 x 32, growth 0
    EXPECT_EQ(first, Fake_heap::arena);
    EXPECT_EQ(pool.free_count(32), 19u);
    EXPECT_EQ(pool.reserve_bytes(), 640u);
    EXPECT_EQ(pool.growth(), 80u);
    // The listed blocks come back in address order, right after the first.
    for (int i = 1; i <= 19; ++i)
        EXPECT_EQ(take(32), Fake_heap::arena + 32 * i);
}

TEST_F(SmallBlockPool, ReserveServesFewerBlocksAndItsShortRestGoesToItsOwnClass) {
    take(24);  // reserve 640 bytes after the first chunk
    // 640 bytes holds six 96-byte blocks, using 576. One is returned, five are listed and 64 bytes
    // remain.
    take(96);  // 640 holds six blocks of 96
    EXPECT_EQ(Fake_heap::requests.size(), 1u);
    EXPECT_EQ(pool.free_count(96), 5u);
    EXPECT_EQ(pool.reserve_bytes(), 64u);
    for (int i = 0; i < 5; ++i)
        take(96);
    // The 96 list is empty and the 64-byte reserve is too short, so a new chunk of 3840 + 80 =
    // 3920 bytes is fetched. Growth becomes 80 + 245 = 325.
    take(96);  // the 64-byte rest cannot hold a block: it goes to the 64 list
    EXPECT_EQ(pool.free_count(64), 1u);
    ASSERT_EQ(Fake_heap::requests.size(), 2u);
    EXPECT_EQ(Fake_heap::requests[1], 2u * 20 * 96 + 80);  // growth 80 is a multiple of 16
    EXPECT_EQ(pool.growth(), 80u + (2 * 20 * 96 + 80) / 16);
}

TEST_F(SmallBlockPool, FreedBlockReturnsToTheListOfItsClass) {
    std::uint32_t size = 20;
    void* block = pool.alloc(size);
    const std::uint32_t before = pool.free_count(32);
    pool.free(block, 20);
    EXPECT_EQ(pool.free_count(32), before + 1);
    // The freed block becomes the head of the 32 list, so the next take returns it.
    EXPECT_EQ(take(32), block);
}

TEST_F(SmallBlockPool, RefusedChunkTurnsALargerFreeBlockIntoTheReserve) {
    // Refill for 128: 5120 bytes, one block out, 19 listed and 2560 bytes of reserve. Freeing that
    // block brings the list to 20.
    pool.free(take(128), 128);  // 20 blocks of 128 listed, 2560 bytes in reserve
    for (int i = 0; i < 8 * 20; ++i)
        take(16);  // eight refills of 320 bytes use the reserve up exactly
    ASSERT_EQ(pool.reserve_bytes(), 0u);
    ASSERT_EQ(pool.free_count(128), 20u);
    Fake_heap::refuse = true;
    // With the heap refusing, a listed 128-byte block is split into two 64-byte blocks.
    EXPECT_NE(take(64), nullptr);
    EXPECT_EQ(pool.free_count(128), 19u);
    EXPECT_EQ(pool.free_count(64), 1u);  // 128 bytes gave two blocks: one returned, one listed
    EXPECT_EQ(pool.reserve_bytes(), 0u);
}

TEST_F(SmallBlockPool, HeapRefusingEverythingYieldsNullAndLeavesThePoolConsistent) {
    Fake_heap::refuse = true;
    std::uint32_t size = 48;
    EXPECT_EQ(pool.alloc(size), nullptr);
    // After the 1920-byte chunk is refused, one smaller request for 20 × 48 = 960 bytes is tried.
    // Growth stays 0 and the pool recovers once the heap allows again.
    ASSERT_EQ(Fake_heap::requests.size(), 2u);
    EXPECT_EQ(Fake_heap::requests[0], 2u * 20 * 48);  // the chunk, then the bare request
    EXPECT_EQ(Fake_heap::requests[1], 20u * 48);
    EXPECT_EQ(pool.reserve_bytes(), 0u);
    EXPECT_EQ(pool.growth(), 0u);
    Fake_heap::refuse = false;
    EXPECT_NE(take(48), nullptr);
}

TEST_F(SmallBlockPool, ThreadsSharingThePoolNeverGetTheSameBlock) {
    constexpr int per_thread = 2000;
    std::vector<std::vector<void*>> got(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                // Sizes cycle through 16 to 112, so the threads contend on several class lists.
                // Freed blocks may be handed out again, so only the blocks that are kept are
                // checked for duplicates.
                std::uint32_t size = 16 + (i % 7) * 16;
                void* p = pool.alloc(size);
                if (i % 3 == 0)
                    pool.free(p, size);
                else
                    got[t].push_back(p);
            }
        });
    for (std::thread& t : threads)
        t.join();
    std::vector<void*> all;
    for (auto& v : got)
        all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

TEST_F(SmallBlockPool, BatchesComeFromTheListAndFromARefillAndGoBackWhole) {
    std::uint32_t size = 40;
    void* first = nullptr;
    // 40 rounds to 48. The refill lists 19 blocks, and the batch takes 8, the handed-out block
    // plus 7 listed, leaving 12.
    ASSERT_EQ(pool.alloc_batch(size, 8, first), 8u);  // refill: 1 handed out + 7 of the 19 listed
    EXPECT_EQ(size, 48u);
    EXPECT_EQ(pool.free_count(48), 12u);
    void* last = first;
    int chained = 1;
    // A batch is chained through each block's first pointer-sized word and ends at a null.
    while (static_cast<void**>(last)[0]) {
        last = static_cast<void**>(last)[0];
        ++chained;
    }
    EXPECT_EQ(chained, 8);
    void* rest = nullptr;
    // Asking for 100 yields only the 12 listed blocks. The test expects no refill to cover the
    // shortfall.
    EXPECT_EQ(pool.alloc_batch(size, 100, rest), 12u);
    EXPECT_EQ(pool.free_count(48), 0u);
    // The chain of eight goes back in one call from its first to its last block.
    pool.free_batch(first, last, 48);
    EXPECT_EQ(pool.free_count(48), 8u);
}
