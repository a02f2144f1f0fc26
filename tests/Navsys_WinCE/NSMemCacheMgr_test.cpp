/*
 * Tests the CMemCacheMgr pool, the memory status log and the interlocked helpers. The pool carves
 * blocks out of 1 MiB regions, or one exact region for a larger request, puts a 32-byte header
 * before each block and rounds requests up to 16 bytes.
 */
#include "NSInterlocked.h"
#include "NSMemCacheMgr.h"
#include "NSMemStatusLog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

using navsys::CMemCacheMgr;

TEST(MemCacheMgr, FirstLayerTakesAOneMebibyteRegionAndLeavesTheRestFree) {
    CMemCacheMgr pool;
    char* layer = static_cast<char*>(pool.alloc(614400));  // 640 x 240 pixels of 32 bits
    ASSERT_NE(layer, nullptr);
    // Blocks start on 16-byte boundaries.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(layer) % 16, 0u);
    std::memset(layer, 0xAB, 614400);
    EXPECT_EQ(pool.regionCount(), 1u);
    EXPECT_EQ(CMemCacheMgr::blockSize(layer), 614400u);
    // The region holds a 32-byte header and the 614,400-byte block, and the remaining space stays
    // one free block.
    ASSERT_EQ(pool.freeBlockCount(), 1u);
    // The rest: 1,048,576 - 32 - 614,400 - 32 bytes.
    char* rest = static_cast<char*>(pool.alloc(434112));
    // The rest begins right after the first block and the second header.
    EXPECT_EQ(rest, layer + 614400 + CMemCacheMgr::headerSize);
    EXPECT_EQ(pool.regionCount(), 1u);
    EXPECT_EQ(pool.freeBlockCount(), 0u);
}

TEST(MemCacheMgr, LargeRequestGetsARegionOfItsOwnHoldingExactlyOneBlock) {
    CMemCacheMgr pool;
    void* p = pool.alloc(2097152);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(CMemCacheMgr::blockSize(p), 2097152u);
    EXPECT_EQ(pool.freeBlockCount(), 0u);  // region of 2,097,152 + 32: exact fit
    static_cast<char*>(p)[2097151] = 1;
}

TEST(MemCacheMgr, FreedBlockIsReusedWholeWhenItsRestCannotHoldAHeader) {
    CMemCacheMgr pool;
    void* first = pool.alloc(1008);
    pool.alloc(64);
    pool.free(first);
    void* again = pool.alloc(992);  // 16 spare bytes: too few for a header
    EXPECT_EQ(again, first);
    // The block is handed out whole, so its size stays 1008 rather than 992.
    EXPECT_EQ(CMemCacheMgr::blockSize(again), 1008u);
    pool.free(again);
    EXPECT_EQ(pool.alloc(1008), first);  // same size again: same address
}

TEST(MemCacheMgr, RequestsAreRoundedToSixteenAndFreeBeforeAnyRegionIsIgnored) {
    CMemCacheMgr pool;
    int outside[4] = {};
    pool.free(&outside[1]);  // no region yet: nothing happens
    void* p = pool.alloc(100);
    // 100 rounds up to the next multiple of 16: 112.
    EXPECT_EQ(CMemCacheMgr::blockSize(p), 112u);
    // instance() returns one shared pool.
    EXPECT_EQ(&CMemCacheMgr::instance(), &CMemCacheMgr::instance());
}

namespace {
// Lines captured from the memory status log by collect.
std::vector<std::string> g_lines;
void collect(const std::string& line) { g_lines.push_back(line); }
}  // namespace

TEST(MemStatusLog, ScopeWritesAFirstAndALastLineWithDeltas) {
    wince::Memory_status before{};
    wince::Memory_status now{};
    now.memory_load = 42;
    now.avail_phys = 3 * 1048576;
    now.avail_virtual = 1048576;
    // The bracketed figures are the change since before, in MiB, KiB and bytes. With before all
    // zero they equal the absolute values: 3 MiB = 3072 KiB = 3,145,728 bytes.
    EXPECT_EQ(navsys::CMemStatusLog::formatLine("createLayer", 0, now, before),
              "{createLayer ; 0} : Load ~42%, Avail Phys = 3.000000(mb 3.000000, kb 3072.000000, 3145728.000000), "
              "Avail Virt = 1.000000(mb 1.000000, kb 1024.000000, 1048576.000000)\n");
    before = now;
    now.avail_phys = 2 * 1048576;
    EXPECT_NE(navsys::CMemStatusLog::formatLine("x", 7, now, before).find("{x ; 7}"), std::string::npos);
    // Avail Phys dropped from 3 to 2 MiB, so the change shows as -1.
    EXPECT_NE(navsys::CMemStatusLog::formatLine("x", 7, now, before).find("(mb -1.000000, kb -1024.000000, -1048576.000000)"),
              std::string::npos);

    navsys::CMemStatusLog::setOutput(collect);
    {
        navsys::CMemStatusLogScope scope("CGraphContext_WinCE_GDI_AGG_565::createLayer");
        ASSERT_EQ(g_lines.size(), 1u);
    }
    navsys::CMemStatusLog::setOutput(nullptr);
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_EQ(g_lines[0].rfind("{CGraphContext_WinCE_GDI_AGG_565::createLayer ; 0} : Load ~", 0), 0u);
    EXPECT_EQ(g_lines[1].rfind("{CGraphContext_WinCE_GDI_AGG_565::createLayer ; 1} : Load ~", 0), 0u);
}

TEST(MemStatusLog, LongNamesKeepAtMost127UnitsWithoutSplittingACharacter) {
    std::string name(126, 'a');
    name += "\xF0\x9F\x98\x80";  // one character of two UTF-16 units, at units 127 and 128
    navsys::CMemStatusLog::setOutput(collect);
    navsys::CMemStatusLog* logger = navsys::CMemStatusLog::create(name.c_str());
    // Keeping 127 units would split the character, so it is dropped whole and 126 units remain.
    EXPECT_EQ(logger->name().size(), 126u);
    navsys::CMemStatusLog::destroy(logger);
    navsys::CMemStatusLog::setOutput(nullptr);
}

TEST(Interlocked, OperationsReturnThePreviousValueAndStayAtomicAcrossThreads) {
    volatile std::int32_t v = 5;
    EXPECT_EQ(navsys::interlockedExchange(&v, 9), 5);
    EXPECT_EQ(navsys::interlockedCompareExchange(&v, 1, 8), 9);  // comparand differs: unchanged
    EXPECT_EQ(v, 9);
    EXPECT_EQ(navsys::interlockedCompareExchange(&v, 1, 9), 9);
    EXPECT_EQ(v, 1);
    // Add returns the old value 1 and leaves 5; increment and decrement return the new value.
    EXPECT_EQ(navsys::interlockedExchangeAdd(&v, 4), 1);
    EXPECT_EQ(navsys::interlockedIncrement(&v), 6);
    EXPECT_EQ(navsys::interlockedDecrement(&v), 5);
    volatile std::int32_t counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&counter] {
            for (int i = 0; i < 10000; ++i)
                navsys::interlockedExchangeAdd(&counter, 2);
        });
    for (std::thread& t : threads)
        t.join();
    // 4 threads x 10,000 adds of 2 = 80,000, reached only if no add is lost.
    EXPECT_EQ(counter, 80000);
}
