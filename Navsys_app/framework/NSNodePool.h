#pragma once
// Locked free-list pool of fixed-size list nodes, refilled by blocks of N.
//
// Node requirements: default constructible, a public `Node* poolLink` used
// only by the free list, and `void clear()` that releases every reference the
// node holds and clears its links.
//
// Invariants: every node on the free list is cleared; blocks (most recent
// first) are kept until the pool is destroyed; the node freed last is handed
// out first.
// Lock: lock_ guards blocks_ and free_ and nothing else. It is the innermost
// lock of the system: a node is cleared before the lock is taken, because
// releasing a reference may run any destructor.

#include "NSCriticalSection.h"
#include "NSObject.h"

namespace navsys {

template <class Node, int N>
class TNodePool {
    static_assert(N > 0, "a block holds at least one node");

public:
    TNodePool() : blocks_(nullptr), free_(nullptr), blockCount_(0) { addBlock(); }
    // Destroys every node of every block, releasing what they still hold.
    ~TNodePool()
    {
        while (blocks_) {
            Block* block = blocks_;
            blocks_ = block->next;
            delete block;
        }
    }
    TNodePool(const TNodePool&) = delete;
    TNodePool& operator=(const TNodePool&) = delete;
    TNodePool(TNodePool&&) = delete;
    TNodePool& operator=(TNodePool&&) = delete;

    // A cleared node; never null (allocation failure throws).
    Node* allocate()
    {
        CCriticalSectionLock lock(lock_);
        if (!free_)
            addBlock();
        Node* node = free_;
        free_ = node->poolLink;
        node->poolLink = nullptr;
        return node;
    }

    // Clears the node and puts it at the head of the free list; null is ignored.
    void free(Node* node)
    {
        if (!node)
            return;
        node->clear();
        CCriticalSectionLock lock(lock_);
        node->poolLink = free_;
        free_ = node;
    }

    int blockCount() const
    {
        CCriticalSectionLock lock(lock_);
        return blockCount_;
    }

private:
    struct Block {
        Node nodes[N];
        Block* next = nullptr;
    };

    // Chains the new block's nodes in array order in front of the free list.
    void addBlock()
    {
        Block* block = new Block;
        for (int i = N - 1; i >= 0; --i) {
            block->nodes[i].poolLink = free_;
            free_ = &block->nodes[i];
        }
        block->next = blocks_;
        blocks_ = block;
        ++blockCount_;
    }

    Block* blocks_;
    Node* free_;
    int blockCount_;
    mutable CCriticalSection lock_;
};

// The process's one pool of a node type: made on first use and never
// destroyed, so containers that are globals of other files may return their
// nodes during exit.
template <class Node, int N>
TNodePool<Node, N>& sharedNodePool()
{
    static auto* pool = new TNodePool<Node, N>;
    return *pool;
}

// A pooled singly linked node holding one object reference (the nodes of
// the event list and of the handler sets).
template <class T>
struct TRefNode {
    TObjRef<T> ref;
    TRefNode* next = nullptr;
    TRefNode* poolLink = nullptr;

    void clear()
    {
        ref.reset();
        next = nullptr;
    }
};

}  // namespace navsys
