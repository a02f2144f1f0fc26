#pragma once
// The entries a search keeps pending (nodes still to visit, items found) and
// the two containers the cursor kinds keep them in: a depth-first stack and
// a priority queue.

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace navcore {

enum : int { gist_entry_empty = 0, gist_entry_node = 1, gist_entry_item = 2 };

// A pending node or a found item. Item key and data point into pinned pages
// (or into blocks the cursor holds).
struct gist_cursor_entry_t {
    int kind = gist_entry_empty;
    std::uint32_t ref = 0;  // node: the node to visit; item: the leaf that holds it
    int level = 0;          // node: the level it must have (0: any, for the root)
    const std::uint8_t* key = nullptr;
    int klen = 0;
    const std::uint8_t* data = nullptr;
    int dlen = 0;
    int index = 0;          // item: its entry index in the leaf
};

static_assert(std::is_trivially_copyable<gist_cursor_entry_t>::value &&
                  std::is_trivially_destructible<gist_cursor_entry_t>::value,
              "stack entries are made in raw room and never destroyed");

// Depth-first entry stack: 500 entries inline, then chunks of 500 allocated
// when their first position is pushed and freed when their last entry is
// popped. At most 32767 entries.
class gist_entry_stack_t {
public:
    static constexpr int chunk_size = 500;
    static constexpr int max_entries = 32767;

    gist_entry_stack_t() = default;
    gist_entry_stack_t(const gist_entry_stack_t&) = delete;
    gist_entry_stack_t& operator=(const gist_entry_stack_t&) = delete;
    gist_entry_stack_t(gist_entry_stack_t&&) = delete;
    gist_entry_stack_t& operator=(gist_entry_stack_t&&) = delete;
    ~gist_entry_stack_t() = default;

    // False when the stack is full.
    bool push(const gist_cursor_entry_t& entry);
    // False when the stack is empty.
    bool pop(gist_cursor_entry_t& entry);
    int size() const { return count_; }
    bool empty() const { return count_ == 0; }
    int chunks() const;

private:
    gist_cursor_entry_t& at(int position);

    std::int16_t count_ = 0;
    // Raw room: an entry is made there when it is pushed, so that starting a
    // search does not write all 500.
    alignas(gist_cursor_entry_t) unsigned char inline_[chunk_size * sizeof(gist_cursor_entry_t)];
    std::unique_ptr<gist_cursor_entry_t[]> chunks_[max_entries / chunk_size];
};

// Entries with a priority, served smallest first from a binary min-heap of
// (priority, entry number) pairs: sifting moves and compares these small
// pairs only, the entries themselves stay where they were stored. Entry
// storage is reused after a pop, so a search allocates only while its queue
// grows beyond anything it held before.
class gist_entry_queue_t {
public:
    gist_entry_queue_t();
    gist_entry_queue_t(const gist_entry_queue_t&) = delete;
    gist_entry_queue_t& operator=(const gist_entry_queue_t&) = delete;
    gist_entry_queue_t(gist_entry_queue_t&&) = delete;
    gist_entry_queue_t& operator=(gist_entry_queue_t&&) = delete;
    ~gist_entry_queue_t() = default;

    void push(const gist_cursor_entry_t& entry, double priority);
    // Queues an entry of that priority and gives it to be filled in (its
    // fields hold whatever an earlier entry left there).
    gist_cursor_entry_t& push(double priority);
    // False when empty.
    bool pop(gist_cursor_entry_t& entry, double* priority = nullptr);
    bool empty() const { return heap_.empty(); }
    int size() const { return int(heap_.size()); }

private:
    struct Ranked {
        double priority;
        std::uint32_t entry;  // into entries_
    };

    std::vector<Ranked> heap_;
    std::vector<gist_cursor_entry_t> entries_;
    std::vector<std::uint32_t> free_;  // entries_ positions no queued entry uses
};

}  // namespace navcore
