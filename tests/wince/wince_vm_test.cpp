/*
 * Exercises the wince virtual-memory calls on real pages: reserving, committing, decommitting,
 * re-protecting and releasing a region. It checks that recommitted pages read as zero, that writes
 * to read-only or never-committed pages kill the process, and that null or zero arguments are
 * refused.
 */
#include "wince/wince_vm.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

namespace {

TEST(WinceVm, DecommittedPagesComeBackZeroed) {
    const size_t page = wince::page_size();
    const size_t size = 16 * page;
    char* base = static_cast<char*>(wince::vm_reserve(size));
    ASSERT_NE(base, nullptr);
    ASSERT_TRUE(wince::vm_commit(base, 4 * page, wince::page_readwrite));
    // Fills all four committed pages, so any byte that reads as zero after recommitting shows that
    // the decommit dropped it.
    std::memset(base, 0xAB, 4 * page);
    // Decommit the middle two pages only; an unaligned span covers whole pages.
    ASSERT_TRUE(wince::vm_decommit(base + page + 10, 2 * page - 20));
    // The first and last pages lie outside the decommitted span and must keep their bytes.
    EXPECT_EQ(static_cast<unsigned char>(base[0]), 0xAB);
    EXPECT_EQ(static_cast<unsigned char>(base[4 * page - 1]), 0xAB);
    ASSERT_TRUE(wince::vm_commit(base + page, 2 * page, wince::page_readwrite));
    for (size_t i = page; i < 3 * page; ++i) {
        ASSERT_EQ(base[i], 0) << i;
    }
    EXPECT_TRUE(wince::vm_release(base, size));
}

TEST(WinceVm, ProtectionIsEnforced) {
    const size_t page = wince::page_size();
    char* base = static_cast<char*>(wince::vm_reserve(2 * page));
    ASSERT_NE(base, nullptr);
    ASSERT_TRUE(wince::vm_commit(base, page, wince::page_readwrite));
    base[0] = 7;
    ASSERT_TRUE(wince::vm_protect(base, page, wince::page_readonly));
    EXPECT_EQ(base[0], 7);
    // EXPECT_DEATH runs the statement in a child process, so the fault ends only that child.
    EXPECT_DEATH(base[0] = 8, "");
    EXPECT_DEATH(base[page] = 1, "");  // reserved, never committed
    EXPECT_TRUE(wince::vm_release(base, 2 * page));
}

TEST(WinceVm, BadArgumentsFail) {
    EXPECT_EQ(wince::vm_reserve(0), nullptr);
    EXPECT_FALSE(wince::vm_commit(nullptr, 10, wince::page_readwrite));
    EXPECT_FALSE(wince::vm_decommit(nullptr, 10));
    EXPECT_FALSE(wince::vm_release(nullptr, 0));
}

}  // namespace
