/*
 * Tests Stack_allocator, which hands out pieces in order from blocks it gets through alloc and
 * free callbacks. Each block starts with a header_size header. Block_log callbacks grant exactly
 * the size asked for and record every block size requested and every block freed. The tests cover
 * the default 8192-byte block and the size of a block opened for a large request. They also check
 * alignment, and rewinding to a mark with free_to, which releases newer blocks, and clear, which
 * releases all of them. The last test uses the allocator as a std::map allocator through
 * Stack_allocator_adapter.
 */
#include "navcore_stack_allocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

using navcore::Stack_allocator;

namespace {

// Block callbacks that record what the allocator asks for and gives back.
struct Block_log {
    std::vector<std::uint32_t> sizes;
    std::vector<void*> freed;
};

void* logged_alloc(std::uint32_t size, std::uint32_t& actual, void* user) {
    static_cast<Block_log*>(user)->sizes.push_back(size);
    // actual reports the granted size, here always the requested size, so block sizes in the tests
    // are exact.
    actual = size;
    return ::operator new(size);
}

void logged_free(void* block, void* user) {
    static_cast<Block_log*>(user)->freed.push_back(block);
    ::operator delete(block);
}

char* as_char(void* p) { return static_cast<char*>(p); }

}  // namespace

TEST(StackAllocator, FirstAllocationOpensADefaultBlockAfterTheSixteenByteHeader) {
    Block_log log;
    Stack_allocator stack(nullptr, 0, logged_alloc, logged_free, &log);
    // Construction with size 0 may already open a block. Clearing and emptying the log ensures the
    // allocation below opens the first logged block.
    stack.clear();
    log.sizes.clear();
    void* p = stack.allocate(16);
    ASSERT_EQ(log.sizes, std::vector<std::uint32_t>{8192});
    EXPECT_EQ(as_char(p), stack.current_block + Stack_allocator::header_size);
    EXPECT_EQ(stack.memory_used(), 16u);
    // 16 bytes then 3 bytes rounded up to 8 gives a used total of 24.
    EXPECT_EQ(stack.allocate(3), as_char(p) + 16);  // pieces are rounded up to 8
    EXPECT_EQ(stack.memory_used(), 24u);
}

TEST(StackAllocator, LargeRequestOpensABlockOfRequestPlusHeaderPlusHalfTheBlockSize) {
    Block_log log;
    Stack_allocator stack(nullptr, -1, logged_alloc, logged_free, &log);
    // The callbacks receive user_data, which is set here because this construction does not keep
    // it.
    stack.user_data = &log;
    stack.allocate(16);
    stack.allocate(5000);  // 8192 - 16 - 16 bytes of room is more than 5000
    stack.allocate(5000);  // now less: a block of 5000 + 16 + 4096
    EXPECT_EQ(log.sizes, (std::vector<std::uint32_t>{8192, 9112}));
    // The rest of the first block counts as used: it is never handed out again.
    EXPECT_EQ(stack.memory_used(), (8192u - 16) + 5000);
}

TEST(StackAllocator, AlignedPiecesHonourAlignmentAndOffset) {
    Stack_allocator stack;
    struct Case {
        std::uint32_t bytes, alignment, offset;
    };
    const Case cases[] = {{24, 32, 0}, {24, 32, 4}, {8, 64, 0}, {100, 16, 8}, {5, 4, 0}};
    for (const Case& c : cases) {
        stack.allocate(8);  // move off any lucky alignment
        char* p = as_char(stack.allocate_aligned(c.bytes, c.alignment, c.offset));
        const std::uintptr_t align = std::max<std::uint32_t>(c.alignment, 8);
        // An alignment below 8 is treated as 8. The offset shifts the alignment point: for {24,
        // 32, 4}, p + 4 is a multiple of 32.
        EXPECT_EQ((reinterpret_cast<std::uintptr_t>(p) + c.offset) % align, 0u) << c.alignment << "/" << c.offset;
    }
}

TEST(StackAllocator, InitSizesTheFirstBlockAndDoesNothingOnceABlockExists) {
    struct Case {
        std::int64_t size;
        std::uint32_t block;
    };
    // A size of 5 is raised to min_block, 0 gives the default 8192, and 300 is taken as is.
    const Case cases[] = {{5, Stack_allocator::min_block}, {0, 8192}, {300, 300}};
    for (const Case& c : cases) {
        Block_log log;
        Stack_allocator stack(nullptr, -1);
        stack.init(nullptr, c.size, logged_alloc, logged_free, &log);
        EXPECT_EQ(log.sizes, std::vector<std::uint32_t>{c.block}) << c.size;
        stack.init(nullptr, 64, logged_alloc, logged_free, &log);
        EXPECT_EQ(log.sizes.size(), 1u);
    }
}

TEST(StackAllocator, FreeToAMarkInAnOlderBlockReleasesTheNewerOnesAndContinuesThere) {
    Block_log log;
    Stack_allocator stack(nullptr, -1, logged_alloc, logged_free, &log);
    stack.user_data = &log;  // construction without a first block keeps no user data
    // With a 256-byte block, the 100-byte piece fits in the first block's 240 free bytes. The
    // 200-byte piece does not fit what is left, so it opens block 2, and the mark follows it
    // there.
    stack.block_size = 256;
    stack.allocate(100);
    void* second_block_piece = stack.allocate(200);  // opens block 2
    void* mark = stack.allocate(8);
    stack.allocate(400);  // opens block 3
    ASSERT_EQ(log.sizes.size(), 3u);
    void* third = stack.current_block;
    stack.free_to(mark);
    // Rewinding to the mark frees only block 3. Block 2 becomes current, and the next 8-byte piece
    // lands exactly at the mark.
    EXPECT_EQ(log.freed, std::vector<void*>{third});
    EXPECT_EQ(stack.find_block(second_block_piece), stack.current_block);
    EXPECT_EQ(stack.allocate(8), mark);
    stack.clear();
    // clear frees the two remaining blocks, so three blocks are freed in total.
    EXPECT_EQ(log.freed.size(), 3u);
    EXPECT_EQ(stack.memory_used(), 0u);
    EXPECT_EQ(stack.current_block, nullptr);
}

TEST(StackAllocator, ReallocateCopiesTheOldBytesAndKeepsTheOldPiece) {
    Stack_allocator stack;
    char* a = as_char(stack.reallocate(nullptr, 40));
    ASSERT_NE(a, nullptr);
    std::memcpy(a, "0123456789", 10);
    // A size of 0 returns null. The piece a is still used below, so the test expects this not to
    // release it.
    EXPECT_EQ(stack.reallocate(a, 0), nullptr);
    char* b = as_char(stack.reallocate(a, 64));
    ASSERT_NE(b, a);
    EXPECT_EQ(std::memcmp(b, "0123456789", 10), 0);
    // Growing copies into a new piece and leaves the old bytes in place.
    EXPECT_EQ(std::memcmp(a, "0123456789", 10), 0);
}

TEST(StackAllocator, RefusedBlockLeavesTheAllocatorUnchanged) {
    // The callback refuses by returning null with actual set to 0. Both allocation paths must then
    // return null without leaving a block or counting any bytes.
    Stack_allocator stack(nullptr, -1, [](std::uint32_t, std::uint32_t& actual, void*) -> void* {
        actual = 0;
        return nullptr;
    });
    EXPECT_EQ(stack.allocate(16), nullptr);
    EXPECT_EQ(stack.allocate_aligned(16, 32, 0), nullptr);
    EXPECT_EQ(stack.current_block, nullptr);
    EXPECT_EQ(stack.memory_used(), 0u);
}

TEST(StackAllocator, AdapterPlacesContainerNodesInTheStack) {
    Stack_allocator stack;
    {
        std::map<int, int, std::less<int>, navcore::Stack_allocator_adapter<std::pair<const int, int>>> m(
            navcore::Stack_allocator_adapter<std::pair<const int, int>>{stack});
        for (int i = 0; i < 100; ++i)
            m[i] = i * i;
        EXPECT_EQ(m[7], 49);
        // A node's address must lie in one of the stack's blocks.
        EXPECT_NE(stack.find_block(&m.begin()->second), nullptr);
    }
    // After the map is destroyed, memory_used still covers the 100 nodes, so freeing nodes is
    // expected not to give their space back.
    EXPECT_GT(stack.memory_used(), 100u * sizeof(std::pair<const int, int>));
}
