/*
 * Implements the depth-first entry stack and the priority queue. The stack keeps its first
 * chunk_size entries in inline raw storage and the rest in heap chunks that are allocated and
 * freed as the top crosses chunk boundaries. The queue's heap_ holds (priority, slot) pairs that
 * index entries_. free_ recycles the slots of popped entries, so a later push refills an old slot
 * before entries_ grows.
 */
#include "navcore_gist_entries.h"

#include <new>

namespace navcore {

// ---- entry stack ----

gist_cursor_entry_t& gist_entry_stack_t::at(int position)
{
    if (position < chunk_size)
        return reinterpret_cast<gist_cursor_entry_t*>(inline_)[position];
    // Position 1234 lies in chunk 1234/500-1 = 1, at slot 1234%500 = 234.
    return chunks_[position / chunk_size - 1][position % chunk_size];
}

bool gist_entry_stack_t::push(const gist_cursor_entry_t& entry)
{
    const int position = count_;
    if (position >= max_entries)
        return false;
    // The first push into a chunk allocates it: position 500 creates chunks_[0], and position 1000
    // creates chunks_[1].
    if (position >= chunk_size && position % chunk_size == 0)
        chunks_[position / chunk_size - 1].reset(new gist_cursor_entry_t[chunk_size]);
    new (&at(position)) gist_cursor_entry_t(entry);
    ++count_;
    return true;
}

bool gist_entry_stack_t::pop(gist_cursor_entry_t& entry)
{
    if (count_ == 0)
        return false;
    --count_;
    entry = at(count_);
    // The entry is copied out before its chunk is freed. Popping position 500 leaves count_ at 500
    // and frees chunks_[0].
    if (count_ >= chunk_size && count_ % chunk_size == 0)
        chunks_[count_ / chunk_size - 1].reset();
    return true;
}

int gist_entry_stack_t::chunks() const
{
    int n = 0;
    for (const auto& chunk : chunks_)
        n += chunk ? 1 : 0;
    return n;
}

// ---- entry queue ----

namespace {

// Room for the queue of a typical search, taken in one go.
constexpr std::size_t initial_entries = 256;

}  // namespace

gist_entry_queue_t::gist_entry_queue_t()
{
    heap_.reserve(initial_entries);
    entries_.reserve(initial_entries);
}

void gist_entry_queue_t::push(const gist_cursor_entry_t& entry, double priority)
{
    push(priority) = entry;
}

gist_cursor_entry_t& gist_entry_queue_t::push(double priority)
{
    std::uint32_t stored;
    // Freed slots are reused before entries_ grows.
    if (free_.empty()) {
        stored = std::uint32_t(entries_.size());
        entries_.emplace_back();
    } else {
        stored = free_.back();
        free_.pop_back();
    }
    heap_.emplace_back();
    std::size_t i = heap_.size() - 1;
    // Sifting up stops at a parent of equal priority, because the test is strict. Slot i's parent
    // is (i-1)/2, so slot 5 moves toward slot 2.
    while (i > 0 && heap_[(i - 1) / 2].priority > priority) {
        heap_[i] = heap_[(i - 1) / 2];
        i = (i - 1) / 2;
    }
    heap_[i].priority = priority;
    heap_[i].entry = stored;
    // The reference is invalidated by a later push that grows entries_.
    return entries_[stored];
}

bool gist_entry_queue_t::pop(gist_cursor_entry_t& entry, double* priority)
{
    if (heap_.empty())
        return false;
    const Ranked top = heap_[0];
    entry = entries_[top.entry];
    if (priority)
        *priority = top.priority;
    // The slot's contents stay behind until a later push overwrites them.
    free_.push_back(top.entry);
    const Ranked last = heap_.back();
    heap_.pop_back();
    const std::size_t n = heap_.size();
    if (n == 0)
        return true;
    // Hole method: walk the hole down along the smaller child (the right one
    // on ties), then let the last entry rise from there.
    std::size_t hole = 0;
    // The hole always goes down to a leaf position before last is placed.
    for (std::size_t child = 1; child < n; child = 2 * hole + 1) {
        if (child + 1 < n && heap_[child + 1].priority <= heap_[child].priority)
            ++child;
        heap_[hole] = heap_[child];
        hole = child;
    }
    while (hole > 0 && heap_[(hole - 1) / 2].priority > last.priority) {
        heap_[hole] = heap_[(hole - 1) / 2];
        hole = (hole - 1) / 2;
    }
    heap_[hole] = last;
    return true;
}

}  // namespace navcore
