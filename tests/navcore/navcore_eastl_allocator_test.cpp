/*
 * Checks the EASTL allocator shim. A name is only a label, all allocators compare equal, and
 * blocks come back 16-byte aligned for any size. The default allocator can be swapped and
 * restored, and Engine_allocator lets standard containers draw from the engine allocator and throw
 * bad_alloc on an oversized request.
 */
#include "navcore_eastl_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

TEST(EastlAllocator, NamesNeverChangeBehaviourAndAllAllocatorsCompareEqual) {
    eastl::allocator unnamed;
    eastl::allocator named("EASTL vector");
    EXPECT_STREQ(unnamed.get_name(), "EASTL");
    EXPECT_STREQ(named.get_name(), "EASTL vector");
    named.set_name("EASTL set");
    EXPECT_STREQ(named.get_name(), "EASTL set");
    EXPECT_TRUE(unnamed == named);
    EXPECT_FALSE(unnamed != named);
    for (std::size_t n : {1u, 24u, 128u, 129u, 10000u}) {
        void* p = named.allocate(n);
        // EASTL's form with an alignment (64) and an offset (0); only the engine's 16-byte
        // alignment is checked.
        void* q = named.allocate(n, 64, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(q) % 16, 0u);
        std::memset(p, 1, n);
        named.deallocate(p, n);
        named.deallocate(q, n);
    }
}

TEST(EastlAllocator, DefaultAllocatorCanBeReplacedAndRestored) {
    eastl::allocator* original = eastl::GetDefaultAllocator();
    ASSERT_NE(original, nullptr);
    eastl::allocator mine("mine");
    EXPECT_EQ(eastl::SetDefaultAllocator(&mine), original);
    EXPECT_EQ(eastl::GetDefaultAllocator(), &mine);
    // Restored, so later code that reads the default finds the original again.
    eastl::SetDefaultAllocator(original);
}

TEST(EastlAllocator, StandardContainersRunOnTheEngineAllocator) {
    std::vector<long double, navcore::Engine_allocator<long double>> v(
        navcore::Engine_allocator<long double>("EASTL vector"));
    for (int i = 0; i < 1000; ++i)
        v.push_back(i);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data()) % alignof(long double), 0u);
    EXPECT_STREQ(v.get_allocator().get_name(), "EASTL vector");
    std::set<int, std::less<int>, navcore::Engine_allocator<int>> s(
        std::less<int>(), navcore::Engine_allocator<int>("EASTL set"));
    for (int i = 0; i < 1000; ++i)
        s.insert(i % 100);
    EXPECT_EQ(s.size(), 100u);
    // A 1 TiB request throws rather than returning null.
    EXPECT_THROW(v.get_allocator().allocate(std::size_t(1) << 40), std::bad_alloc);
}
