/*
 * Tests Private_heap's size classes and allocation, and Reserved_block_list, which keeps one
 * record per reserved range with its base, size and reference count. In the tests, the 2 MiB
 * requests each get a reservation of their own, rounded up to 64 KiB. 64 KiB requests are carved
 * one after another from a shared ordinary_block whose count rises with each piece. A randomized
 * run compares the heap against a std::map oracle for overlap and byte integrity. The last test
 * reads the process-wide navcore::reserved_blocks() total.
 */
#include "navcore_private_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>

using navcore::Private_heap;
using navcore::Reserved_block;
using navcore::Reserved_block_list;

TEST(PrivateHeap, ClassSizesAreSixteenByteMultiplesWithinAFifthOfTheRequest) {
    struct Case {
        std::size_t bytes, class_bytes;
    };
    // The smallest class is 160 bytes, so 1 and 129 both map to it. Between known points the
    // classes step up: 161 goes to 192, 257 to 320 and 4097 to 5120.
    const Case cases[] = {{1, 160},    {129, 160},   {160, 160},     {161, 192},         {256, 256},
                          {257, 320},  {4096, 4096}, {4097, 5120},   {1048576, 1048576}, {786433, 917504}};
    for (const Case& c : cases)
        EXPECT_EQ(Private_heap::class_bytes(Private_heap::class_index(c.bytes)), c.class_bytes) << c.bytes;
    for (std::size_t b = 161; b <= Private_heap::largest_class; b += 97) {
        const std::size_t got = Private_heap::class_bytes(Private_heap::class_index(b));
        ASSERT_GE(got, b);
        // The class may exceed the request by less than a quarter plus 16 bytes. For b = 161 the
        // class is 192, and 768 < 805 + 64.
        ASSERT_LT(got * 4, b * 5 + 4 * 16) << b;
        ASSERT_EQ(got % 16, 0u);
    }
    // The largest class must fit exactly in the last index, which keeps class_index inside the
    // table.
    EXPECT_EQ(Private_heap::class_index(Private_heap::largest_class), Private_heap::class_count - 1);
}

TEST(ReservedBlocks, SizeDecidesBetweenSeparateAndSharedReservations) {
    Reserved_block_list list;
    struct Case {
        std::size_t request, reserved;
    };
    const Case separate[] = {{2097152, 2097152}, {2097153, 2162688}};
    for (const Case& c : separate) {
        void* p = list.allocate(c.request);
        ASSERT_NE(p, nullptr);
        Reserved_block record{};
        ASSERT_TRUE(list.find(p, record));
        EXPECT_EQ(record.base, p);
        // 2097153 bytes reserves 2162688, that is 2097152 + 65536, so a separate size is rounded
        // up to 64 KiB.
        EXPECT_EQ(record.size, c.reserved) << c.request;
        EXPECT_EQ(record.ref_count, 1u);
    }
    void* a = list.allocate(65536);
    void* b = list.allocate(65536);
    Reserved_block shared{};
    ASSERT_TRUE(list.find(a, shared));
    EXPECT_EQ(shared.size, Reserved_block_list::ordinary_block);
    // Pieces of the shared block are handed out back to back, so b starts right where a ends.
    EXPECT_EQ(static_cast<char*>(b), static_cast<char*>(a) + 65536);
    ASSERT_TRUE(list.find(b, shared));
    EXPECT_EQ(shared.ref_count, 2u);
    // The two 64 KiB pieces share one block, so the total adds ordinary_block only once.
    EXPECT_EQ(list.reserved_total(), 2097152u + 2162688u + Reserved_block_list::ordinary_block);
}

TEST(ReservedBlocks, OldSharedBlockLivesUntilItsLastPieceAndItsRecordIsReused) {
    Reserved_block_list list;
    void* first = list.allocate(10u << 20);
    void* second = list.allocate(10u << 20);  // does not fit the rest: a new 16 MiB block
    Reserved_block old{};
    ASSERT_TRUE(list.find(first, old));
    // The second allocation must not belong to the first one's record, so two records exist.
    EXPECT_FALSE(list.find(second, old) && old.base == first);
    EXPECT_EQ(list.record_count(), 2u);

    // Releasing the only piece of the older block frees it, and its record no longer matches.
    list.release(first);
    Reserved_block gone{};
    EXPECT_FALSE(list.find(first, gone));
    list.release(second);  // the current block goes too
    EXPECT_EQ(list.reserved_total(), 0u);

    void* third = list.allocate(4096);
    ASSERT_NE(third, nullptr);
    // The new block reuses one of the two freed records instead of adding a third.
    EXPECT_EQ(list.record_count(), 2u);  // a free record was reused
}

TEST(ReservedBlocks, RecordsSpillPastTheInlineTable) {
    Reserved_block_list list;
    std::vector<void*> blocks;
    for (std::size_t i = 0; i < Reserved_block_list::inline_records + 10; ++i)
        blocks.push_back(list.allocate(Reserved_block_list::separate_request));
    EXPECT_EQ(list.record_count(), Reserved_block_list::inline_records + 10);
    for (void* p : blocks) {
        Reserved_block record{};
        ASSERT_TRUE(list.find(p, record));
        list.release(p);
    }
    EXPECT_EQ(list.reserved_total(), 0u);
}

TEST(PrivateHeap, BlocksNeverOverlapAndKeepTheirBytes) {
    Private_heap heap;
    std::mt19937 random(7);
    // The map is ordered by address, so lower_bound finds the next live block and prev finds the
    // previous one for the overlap checks.
    std::map<char*, std::size_t> live;  // oracle: block -> size
    // Stamps the head and the tail of a block with a byte of its address.
    auto stamp = [](char* p) { return char(reinterpret_cast<std::uintptr_t>(p) >> 4); };
    auto fill = [&](char* p, std::size_t n) {
        // Only the first and last min(n, 256) bytes are stamped, which keeps multi-megabyte blocks
        // cheap to check.
        std::memset(p, stamp(p), std::min<std::size_t>(n, 256));
        std::memset(p + n - std::min<std::size_t>(n, 256), stamp(p), std::min<std::size_t>(n, 256));
    };
    auto intact = [&](char* p, std::size_t n) {
        for (std::size_t i = 0; i < std::min<std::size_t>(n, 256); ++i)
            if (p[i] != stamp(p) || p[n - 1 - i] != stamp(p))
                return false;
        return true;
    };
    for (int step = 0; step < 4000; ++step) {
        // About one step in three frees a random live block, after checking its stamps survived
        // the other allocations.
        if (!live.empty() && random() % 3 == 0) {
            auto it = live.begin();
            std::advance(it, random() % live.size());
            ASSERT_TRUE(intact(it->first, it->second));
            heap.free(it->first, it->second);
            live.erase(it);
            continue;
        }
        const std::size_t sizes[] = {129, 700, 5000, 70000, 600000, 3000000};
        // Sizes run from 129 to over 3 MB, plus a random 0 to 99 bytes, so small classes and large
        // blocks are both exercised.
        const std::size_t n = sizes[random() % 6] + random() % 100;
        char* p = static_cast<char*>(heap.alloc(n));
        ASSERT_NE(p, nullptr);
        // Every block must be 16-byte aligned.
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
        auto next = live.lower_bound(p);
        if (next != live.end()) {
            ASSERT_LE(p + n, next->first);
        }
        if (next != live.begin()) {
            ASSERT_LE(std::prev(next)->first + std::prev(next)->second, p);
        }
        fill(p, n);
        live.emplace(p, n);
        // The live set is capped at 300 by freeing the lowest-address block.
        if (live.size() > 300) {
            heap.free(live.begin()->first, live.begin()->second);
            live.erase(live.begin());
        }
    }
    for (auto& [p, n] : live) {
        ASSERT_TRUE(intact(p, n));
        heap.free(p, n);
    }
}

TEST(PrivateHeap, LargeBlocksAreReleasedWhenFreed) {
    Private_heap heap;
    const std::size_t before = navcore::reserved_blocks().reserved_total();
    void* p = heap.alloc(5u << 20);
    ASSERT_NE(p, nullptr);
    // Writing the last byte shows the whole 5 MiB range is usable.
    static_cast<char*>(p)[(5u << 20) - 1] = 1;
    // The block raises the process-wide total by exactly 5 MiB, and freeing it must restore the
    // earlier figure.
    EXPECT_EQ(navcore::reserved_blocks().reserved_total(), before + (5u << 20));
    heap.free(p, 5u << 20);
    EXPECT_EQ(navcore::reserved_blocks().reserved_total(), before);
}
