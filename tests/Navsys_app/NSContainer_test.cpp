/*
 * Tests the Container template. Storage grows from none to eight slots and then doubles. Insert
 * and removal check their index, and storage shrinks only when it is large and half empty. The
 * tests also cover copying, assignment and assign. A random-edit test compares the container with
 * std::vector after every step. A live-object counter shows that removal and destruction release
 * the TObjRef values held.
 */
#include "NSContainer.h"
#include "NSObject.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace navsys_test {

using navsys::Container;

// Counts CContainerItem objects alive, so the reference test can see when the container destroys
// items.
int g_itemsAlive = 0;

class CContainerItem : public navsys::CObject {
    NS_DECLARE_CLASS(CContainerItem)
    CContainerItem() { ++g_itemsAlive; }
    ~CContainerItem() override { --g_itemsAlive; }
};
NS_IMPLEMENT_CLASS(CContainerItem, "navsys.test.container.item", navsys::CObject)

std::vector<int> contents(const Container<int>& c)
{
    // Copies through begin and end, so the tests compare the iteration order.
    return std::vector<int>(c.begin(), c.end());
}

Container<int> filled(int n)
{
    Container<int> c;
    for (int i = 0; i < n; ++i)
        c.add(i);
    return c;
}

TEST(Container, CapacityStartsAtEightAndDoubles)
{
    Container<int> c;
    EXPECT_TRUE(c.isEmpty());
    // An empty container owns no storage until the first add.
    EXPECT_EQ(c.capacity(), 0);
    EXPECT_EQ(c.add(10), 0);
    EXPECT_EQ(c.capacity(), 8);
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(c.add(10 + i), i);
    EXPECT_EQ(c.capacity(), 8);
    // The ninth add doubles eight slots to sixteen. add returns the new element's index.
    EXPECT_EQ(c.add(18), 8);
    EXPECT_EQ(c.capacity(), 16);
    EXPECT_EQ(*c.at(8), 18);
    // at returns a pointer, and it is null outside 0..size-1 even when capacity is larger.
    EXPECT_EQ(c.at(9), nullptr);
    EXPECT_EQ(c.at(-1), nullptr);
}

TEST(Container, InsertPlacesOrIgnoresByIndex)
{
    struct Case {
        const char* what;
        int initial;  // elements 0..initial-1 before the insert
        int index;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"front of empty", 0, 0, {99}},
        {"past the end of empty appends", 0, 5, {99}},
        {"negative on empty", 0, -1, {}},
        {"front", 3, 0, {99, 0, 1, 2}},
        {"middle", 3, 2, {0, 1, 99, 2}},
        {"at the size", 3, 3, {0, 1, 2}},
        {"past the size", 3, 7, {0, 1, 2}},
        {"negative", 3, -1, {0, 1, 2}},
        {"into a full storage", 8, 1, {0, 99, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Container<int> container = filled(c.initial);
        // insert returns one less than the resulting size, whether it placed the value or not, so
        // a negative index on an empty container gives -1. Only an empty container appends when
        // the index is past its end. Otherwise the index must lie in 0..size-1.
        EXPECT_EQ(container.insert(c.index, 99), static_cast<int>(c.expected.size()) - 1);
        EXPECT_EQ(contents(container), c.expected);
    }
}

TEST(Container, InsertingAnOwnElementCopiesItFirst)
{
    Container<int> c = filled(8);
    // The reference points into storage that the full container has to reallocate. The front value
    // 7 shows the value was read before the elements moved.
    c.insert(0, *c.at(7));
    EXPECT_EQ(contents(c), (std::vector<int>{7, 0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(Container, RemovalShrinksOnlyLargeHalfEmptyStorage)
{
    // 17 elements need 32 slots. Removing one leaves 16 in 32, which halves storage to 16, but 15
    // in 16 does not shrink. Storage never drops below eight, and removeLast on an empty container
    // returns 0.
    Container<int> big = filled(17);
    ASSERT_EQ(big.capacity(), 32);
    EXPECT_EQ(big.removeLast(), 16);
    EXPECT_EQ(big.capacity(), 16);
    EXPECT_EQ(big.removeAt(0), 15);
    EXPECT_EQ(big.capacity(), 16);
    while (big.size() > 8)
        big.removeLast();
    EXPECT_EQ(big.capacity(), 8);
    while (!big.isEmpty())
        big.removeLast();
    EXPECT_EQ(big.capacity(), 8);
    EXPECT_EQ(big.removeLast(), 0);

    Container<int> c = filled(4);
    // An out-of-range index leaves the contents alone and returns the unchanged size.
    EXPECT_EQ(c.removeAt(4), 4);
    EXPECT_EQ(c.removeAt(-1), 4);
    EXPECT_EQ(c.removeAt(1), 3);
    EXPECT_EQ(contents(c), (std::vector<int>{0, 2, 3}));
}

TEST(Container, MatchesAVectorUnderRandomEdits)
{
    std::mt19937 random(2024);
    Container<int> c;
    std::vector<int> oracle;
    for (int step = 0; step < 5000; ++step) {
        // The fixed seed makes any failure reproducible by its step number. Each step picks add,
        // insert, removeAt or removeLast.
        const int value = static_cast<int>(random() % 1000);
        const int size = static_cast<int>(oracle.size());
        switch (random() % 4) {
        case 0:
            c.add(value);
            oracle.push_back(value);
            break;
        case 1: {
            // The index stays below the size, so the test never hits the at-size insert that the
            // container ignores but std::vector would accept.
            const int index = size ? static_cast<int>(random() % size) : 0;
            c.insert(index, value);
            oracle.insert(oracle.begin() + index, value);
            break;
        }
        case 2:
            if (size) {
                const int index = static_cast<int>(random() % size);
                c.removeAt(index);
                oracle.erase(oracle.begin() + index);
            }
            break;
        default:
            c.removeLast();
            if (size)
                oracle.pop_back();
        }
        ASSERT_EQ(contents(c), oracle) << "step " << step;
        ASSERT_GE(c.capacity(), c.size());
    }
}

TEST(Container, ReserveAndAssignmentReplaceTheContents)
{
    Container<int> c = filled(5);
    // reserve(0) drops the contents and the storage and returns false. A positive reserve empties
    // the container and sets the capacity exactly.
    EXPECT_FALSE(c.reserve(0));
    EXPECT_TRUE(c.isEmpty());
    EXPECT_EQ(c.capacity(), 0);
    EXPECT_TRUE(c.reserve(3));
    EXPECT_EQ(c.size(), 0);
    EXPECT_EQ(c.capacity(), 3);

    Container<int> source = filled(11);
    c = source;
    EXPECT_EQ(contents(c), contents(source));
    // Assignment sizes storage exactly to the source's eleven elements, not to a power of two.
    EXPECT_EQ(c.capacity(), 11);
    Container<int> copy(source);
    EXPECT_EQ(contents(copy), contents(source));
    c = Container<int>();
    EXPECT_TRUE(c.isEmpty());

    const int array[] = {4, 5, 6};
    c.assign(array, 3);
    EXPECT_EQ(contents(c), (std::vector<int>{4, 5, 6}));
    // A null array or a zero count is ignored, and the previous contents stay.
    c.assign(nullptr, 3);
    c.assign(array, 0);
    EXPECT_EQ(contents(c), (std::vector<int>{4, 5, 6}));
}

TEST(Container, ReferencesAreReleasedOnRemovalAndDestruction)
{
    using Ref = navsys::TObjRef<CContainerItem>;
    g_itemsAlive = 0;
    {
        Container<Ref> refs;
        for (int i = 0; i < 20; ++i)
            refs.add(Ref(new CContainerItem));
        EXPECT_EQ(g_itemsAlive, 20);
        refs.removeLast();
        refs.removeAt(0);
        EXPECT_EQ(g_itemsAlive, 18);
        Container<Ref> copy = refs;
        // Copying the container copies each reference, so the first item now has two owners.
        EXPECT_EQ((*copy.at(0))->refCount(), 2);
        // Clearing one container drops only its references; the copy keeps all eighteen items
        // alive until the block ends.
        refs.clear();
        EXPECT_EQ(g_itemsAlive, 18);
    }
    EXPECT_EQ(g_itemsAlive, 0);
}

}  // namespace navsys_test
