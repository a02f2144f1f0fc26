/*
 * Checks that Store_buffer_alloc_impl carves chunks from regions that each hold 8192 chunks of a
 * single size. It also checks that freed chunks come back zero-filled and stay committed until a
 * forced Cache_manager trim releases them. Finally it checks that a Store_page_buffer queued with
 * add_buffer returns its chunk to the allocator when a trim drops it.
 */
#include <gtest/gtest.h>

#include "navcore_cache_manager.h"
#include "navcore_exceptions.h"
#include "navcore_store_buffer.h"

using namespace navcore;

namespace {

TEST(StoreBuffer, RegionsHold8192ChunksOfOnePageSize) {
    Store_buffer_alloc_impl alloc;
    std::vector<void*> chunks;
    // 8192 chunks of 4096 bytes fill one region exactly (33,554,432 bytes), so the next allocation
    // needs a second region.
    for (int i = 0; i < 8192; ++i)
        chunks.push_back(alloc.allocate(4096));
    EXPECT_EQ(alloc.region_count(), 1u);
    EXPECT_EQ(alloc.allocated_bytes(), 8192u * 4096u);
    chunks.push_back(alloc.allocate(4096));
    EXPECT_EQ(alloc.region_count(), 2u);
    void* other_size = alloc.allocate(8192);  // chunks of another size get their own region
    EXPECT_EQ(alloc.region_count(), 3u);
    alloc.deallocate(other_size, 8192);
    for (void* chunk : chunks)
        alloc.deallocate(chunk, 4096);
    // allocated_bytes counts only chunks in use, so it drops back to 0 once every chunk is freed.
    EXPECT_EQ(alloc.allocated_bytes(), 0u);
}

TEST(StoreBuffer, AFreedChunkComesBackZeroFilled) {
    Store_buffer_alloc_impl alloc;
    auto* first = static_cast<std::uint8_t*>(alloc.allocate(4096));
    // The chunk is dirtied with 0xEE so the count below shows that reuse returns zeros.
    std::fill(first, first + 4096, 0xEE);
    alloc.deallocate(first, 4096);
    auto* again = static_cast<std::uint8_t*>(alloc.allocate(4096));
    EXPECT_EQ(again, first);  // the lowest free chunk
    EXPECT_EQ(std::count(again, again + 4096, 0), 4096);
    alloc.deallocate(again, 4096);
    int foreign = 0;
    alloc.deallocate(&foreign, 4096);  // logged and ignored
    EXPECT_EQ(alloc.allocated_bytes(), 0u);
}

TEST(StoreBuffer, BadSizesFailTheirAssertions) {
    Store_buffer_alloc_impl alloc;
    // A size of 0 is rejected. So are regions of 2048-byte and 12,288-byte chunks, while 4096 and
    // 8192 were accepted above.
    EXPECT_THROW(alloc.allocate(0), E_assertion_failed);
    EXPECT_THROW(Vm_region(Vm_region::default_size, 2048), E_assertion_failed);
    EXPECT_THROW(Vm_region(Vm_region::default_size, 3 * 4096), E_assertion_failed);
}

TEST(StoreBuffer, PageBuffersGoThroughTheCacheManagersQueue) {
    shared_ptr<Store_buffer_alloc> alloc(new Store_buffer_alloc_impl);
    shared_ptr<Cache_manager::Buffer> buffer(new Store_page_buffer(alloc, 4096));
    EXPECT_EQ(buffer->size_bytes(), 4096u);
    const weak_ptr<Cache_manager::Buffer> weak(buffer);
    add_buffer(buffer);
    // add_buffer empties the caller's pointer, so afterwards only the weak pointer can reach the
    // queued buffer.
    EXPECT_FALSE(buffer);
    shared_ptr<Cache_manager::Buffer> back = acquire_buffer(weak);
    ASSERT_TRUE(back);
    // A buffer taken back out has no queue position, which add_buffer checks before queuing it
    // again.
    EXPECT_EQ(back->queue_pos, Cache_manager::Buffer::invalid_queue_pos());
    add_buffer(back);  // passes the queue-position check again
    // Dropped by a forced trim: the chunk returns to the allocator.
    Cache_manager::instance().shrink_caches(1ull << 40, true);
    EXPECT_FALSE(acquire_buffer(weak));
    EXPECT_EQ(alloc->allocated_bytes(), 0u);
}

TEST(StoreBuffer, FreedChunksStayCommittedUntilTheCacheManagerTrims) {
    Store_buffer_alloc_impl alloc;
    void* first = alloc.allocate(4096);
    void* second = alloc.allocate(4096);
    alloc.deallocate(first, 4096);
    alloc.deallocate(second, 4096);
    // Two freed 4096-byte chunks remain committed: 8192 bytes.
    EXPECT_EQ(alloc.committed_free_bytes(), 8192u);
    EXPECT_EQ(alloc.allocate(4096), second);  // the chunk freed last comes back first
    EXPECT_EQ(alloc.committed_free_bytes(), 4096u);
    Cache_manager::instance().shrink_caches(1ull << 40, true);
    // The forced trim decommits the free chunk that was left. The next allocation is then the
    // lowest chunk, committed again and zeroed.
    EXPECT_EQ(alloc.committed_free_bytes(), 0u);
    auto* again = static_cast<std::uint8_t*>(alloc.allocate(4096));  // committed anew
    EXPECT_EQ(again, first);
    EXPECT_EQ(std::count(again, again + 4096, 0), 4096);
    // first was handed out again at 233 and second at 229, so both are in use here.
    alloc.deallocate(first, 4096);
    alloc.deallocate(second, 4096);
    EXPECT_EQ(alloc.allocated_bytes(), 0u);
}

TEST(StoreBuffer, BuffersDroppedByATrimGiveTheirMemoryBack) {
    auto* impl = new Store_buffer_alloc_impl;
    shared_ptr<Store_buffer_alloc> alloc(impl);
    shared_ptr<Cache_manager::Buffer> buffer(new Store_page_buffer(alloc, 4096));
    add_buffer(buffer);
    Cache_manager::instance().shrink_caches(1ull << 40, true);
    EXPECT_EQ(alloc->allocated_bytes(), 0u);
    // Dropping the buffer also leaves none of its chunk committed.
    EXPECT_EQ(impl->committed_free_bytes(), 0u);
}

}  // namespace
