#include "navcore_gist_entries.h"

namespace navcore {

// ---- entry stack ----

gist_cursor_entry_t& gist_entry_stack_t::at(int position)
{
    if (position < chunk_size)
        return inline_[position];
    return chunks_[position / chunk_size - 1][position % chunk_size];
}

bool gist_entry_stack_t::push(const gist_cursor_entry_t& entry)
{
    const int position = count_;
    if (position >= max_entries)
        return false;
    if (position >= chunk_size && position % chunk_size == 0)
        chunks_[position / chunk_size - 1].reset(new gist_cursor_entry_t[chunk_size]);
    at(position) = entry;
    ++count_;
    return true;
}

bool gist_entry_stack_t::pop(gist_cursor_entry_t& entry)
{
    if (count_ == 0)
        return false;
    --count_;
    entry = at(count_);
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

gist_entry_queue_t::Entry* gist_entry_queue_t::take()
{
    if (free_.empty()) {
        chunks_.emplace_back(new Entry[chunk_size]);
        Entry* chunk = chunks_.back().get();
        for (int i = chunk_size - 1; i >= 0; --i)
            free_.push_back(chunk + i);
    }
    Entry* e = free_.back();
    free_.pop_back();
    return e;
}

void gist_entry_queue_t::push(const gist_cursor_entry_t& entry, double priority)
{
    Entry* item = take();
    item->entry = entry;
    item->priority = priority;
    heap_.push_back(item);
    std::size_t i = heap_.size() - 1;
    while (i > 0 && heap_[(i - 1) / 2]->priority > priority) {
        heap_[i] = heap_[(i - 1) / 2];
        i = (i - 1) / 2;
    }
    heap_[i] = item;
}

bool gist_entry_queue_t::pop(gist_cursor_entry_t& entry, double* priority)
{
    if (heap_.empty())
        return false;
    Entry* top = heap_[0];
    entry = top->entry;
    if (priority)
        *priority = top->priority;
    free_.push_back(top);
    Entry* last = heap_.back();
    heap_.pop_back();
    const std::size_t n = heap_.size();
    if (n == 0)
        return true;
    // Hole method: walk the hole down along the smaller child (the right one
    // on ties), then let the last entry rise from there.
    std::size_t hole = 0;
    for (std::size_t child = 1; child < n; child = 2 * hole + 1) {
        if (child + 1 < n && heap_[child + 1]->priority <= heap_[child]->priority)
            ++child;
        heap_[hole] = heap_[child];
        hole = child;
    }
    while (hole > 0 && heap_[(hole - 1) / 2]->priority > last->priority) {
        heap_[hole] = heap_[(hole - 1) / 2];
        hole = (hole - 1) / 2;
    }
    heap_[hole] = last;
    return true;
}

}  // namespace navcore
