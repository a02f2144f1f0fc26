/*
 * Exercises the fixed-size node pool: it grows by whole blocks only when every node is taken and
 * keeps those blocks after nodes are freed. Nodes from the first block come out in array order and
 * are reused last-freed-first. A freed node gives up the object it held, and the pool's
 * destruction releases nodes that were never freed. Under contention from several threads, a node
 * is never handed to two holders at once.
 */
#include "NSNodePool.h"
#include "NSObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace navsys_test {

using navsys::TNodePool;
using navsys::TObjRef;

// Counts live CPoolItem objects so a test can see exactly when a node's reference is dropped.
int g_poolItemsAlive = 0;

class CPoolItem : public navsys::CObject {
    NS_DECLARE_CLASS(CPoolItem)
    CPoolItem() { ++g_poolItemsAlive; }
    ~CPoolItem() override { --g_poolItemsAlive; }
};
NS_IMPLEMENT_CLASS(CPoolItem, "navsys.test.pool.item", navsys::CObject)

struct Node {
    TObjRef<CPoolItem> item;
    int owner = 0;
    Node* next = nullptr;
    Node* poolLink = nullptr;

    // Resets item, owner and next but not poolLink; after a free and a new allocate the tests
    // expect item empty, owner zero and poolLink null.
    void clear()
    {
        item.reset();
        owner = 0;
        next = nullptr;
    }
};

TEST(NodePool, BlocksAreAddedWhenAllNodesAreInUseAndKept)
{
    TNodePool<Node, 4> pool;
    EXPECT_EQ(pool.blockCount(), 1);
    std::set<Node*> taken;
    for (int i = 0; i < 4; ++i)
        taken.insert(pool.allocate());
    EXPECT_EQ(pool.blockCount(), 1);
    // Four nodes fill a block of 4, so the fifth request must add a second block.
    Node* fifth = pool.allocate();
    taken.insert(fifth);
    EXPECT_EQ(pool.blockCount(), 2);
    EXPECT_EQ(taken.size(), 5u);
    for (Node* node : taken)
        pool.free(node);
    // Freed nodes stay in the pool: blocks are kept, and the next eight allocations fit in the two
    // existing blocks of four without a third.
    EXPECT_EQ(pool.blockCount(), 2);
    for (int i = 0; i < 8; ++i)
        pool.allocate();
    EXPECT_EQ(pool.blockCount(), 2);
}

TEST(NodePool, FirstBlockIsHandedOutInArrayOrderAndReusedLastFreedFirst)
{
    TNodePool<Node, 4> pool;
    Node* first = pool.allocate();
    Node* second = pool.allocate();
    // The first block is handed out in array order, so consecutive allocations are adjacent
    // elements.
    EXPECT_EQ(second, first + 1);
    pool.free(first);
    pool.free(second);
    // Reuse is last freed, first out: second was freed after first, so it returns first.
    EXPECT_EQ(pool.allocate(), second);
    EXPECT_EQ(pool.allocate(), first);
    // Freeing null must be tolerated with no other effect.
    pool.free(nullptr);
}

TEST(NodePool, FreeingANodeReleasesWhatItHolds)
{
    g_poolItemsAlive = 0;
    {
        TNodePool<Node, 4> pool;
        Node* freed = pool.allocate();
        freed->item.assign(new CPoolItem);
        freed->owner = 7;
        Node* kept = pool.allocate();
        kept->item.assign(new CPoolItem);
        EXPECT_EQ(g_poolItemsAlive, 2);
        pool.free(freed);
        EXPECT_EQ(g_poolItemsAlive, 1);
        Node* again = pool.allocate();
        EXPECT_EQ(again, freed);
        EXPECT_FALSE(again->item.isValid());
        EXPECT_EQ(again->owner, 0);
        EXPECT_EQ(again->poolLink, nullptr);
    }
    // The pool's destruction released the node that was never freed.
    EXPECT_EQ(g_poolItemsAlive, 0);
}

TEST(NodePool, ThreadsNeverShareANode)
{
    TNodePool<Node, 4> pool;
    std::atomic<int> clashes{0};
    std::vector<std::thread> threads;
    for (int t = 1; t <= 4; ++t) {
        threads.emplace_back([&pool, &clashes, t] {
            for (int i = 0; i < 2000; ++i) {
                // Each thread holds three nodes at once, so four threads need at most twelve,
                // three blocks of four; that bound is checked at the end.
                Node* nodes[3];
                for (Node*& node : nodes) {
                    node = pool.allocate();
                    // A fresh node with a nonzero owner means another thread still holds it or its
                    // previous owner was not reset.
                    if (node->owner != 0)
                        ++clashes;
                    node->owner = t;
                }
                for (Node* node : nodes) {
                    if (node->owner != t)
                        ++clashes;
                    pool.free(node);
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(clashes, 0);
    EXPECT_LE(pool.blockCount(), 3);
}

}  // namespace navsys_test
