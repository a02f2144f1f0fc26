#pragma once
// Stack_allocator: hands out memory by moving a position forward through a
// chain of blocks and takes it back only in bulk (free_to a mark, or clear).
//
// Block layout (memory from alloc_fn), 64-bit:
//   offset  size  meaning
//   0       8     previous (older) block of the chain, null for the oldest
//   8       8     end address of the block (block start + actual size)
//   16      ...   data; the first piece starts at block + 16
// Pieces are rounded up to multiples of 8 bytes.
//
// Invariants: current_block is the newest block (null when empty);
// block + header <= position <= limit == end of current_block; memory_used
// counts the data areas of older blocks whole (their unused rest is never
// handed out again). Not shared between threads: no lock.

#include <cstddef>
#include <cstdint>
#include <new>

namespace navcore {

class Stack_allocator {
public:
    static constexpr std::uint32_t header_size = 16;
    static constexpr std::uint32_t min_block = header_size + 8;

    // size: requested bytes; actual: set by the callback to the bytes it gave.
    using Alloc_fn = void* (*)(std::uint32_t size, std::uint32_t& actual, void* user_data);
    using Free_fn = void (*)(void* block, void* user_data);

    // size -1: no first block (the first allocation opens one); otherwise init.
    explicit Stack_allocator(void* first = nullptr, std::int64_t size = -1, Alloc_fn alloc = nullptr,
                             Free_fn free = nullptr, void* user_data = nullptr);
    ~Stack_allocator();
    Stack_allocator(const Stack_allocator&) = delete;
    Stack_allocator& operator=(const Stack_allocator&) = delete;
    Stack_allocator(Stack_allocator&&) = delete;
    Stack_allocator& operator=(Stack_allocator&&) = delete;

    // Sets up the first block when the allocator holds none (size 0: block_size;
    // below min_block: min_block). A caller-supplied block is later released
    // through free_fn like any other.
    void init(void* first, std::int64_t size, Alloc_fn alloc, Free_fn free, void* user_data);

    void* allocate(std::uint32_t bytes);
    // p with (p + offset) a multiple of max(alignment, 8).
    void* allocate_aligned(std::uint32_t bytes, std::uint32_t alignment, std::uint32_t offset);
    // A new piece holding a copy of old's bytes; null for bytes 0 (old stays).
    void* reallocate(void* old, std::uint32_t bytes);
    // Frees everything allocated after mark (a piece of this allocator, or null).
    void free_to(void* mark);
    void clear() { free_to(nullptr); }

    std::uint64_t memory_used() const;
    // The block whose data area holds address, or null.
    void* find_block(const void* address) const;

    std::uint32_t block_size = 8192;
    char* current_block = nullptr;
    char* limit = nullptr;
    char* position = nullptr;
    Alloc_fn alloc_fn;
    Free_fn free_fn;
    void* user_data = nullptr;

private:
    bool new_block(std::uint64_t request);
    void start_block(char* block, std::uint64_t size, char* previous);
};

// Container allocator placing its elements in a Stack_allocator; deallocate
// does nothing (the memory goes back in bulk).
template <class T>
class Stack_allocator_adapter {
public:
    using value_type = T;

    explicit Stack_allocator_adapter(Stack_allocator& stack) : stack_(&stack) {}
    template <class U>
    Stack_allocator_adapter(const Stack_allocator_adapter<U>& other) : stack_(other.stack()) {}

    T* allocate(std::size_t n) {
        if (n > 0xFFFFFFFFu / sizeof(T))
            throw std::bad_alloc();
        const std::uint32_t bytes = std::uint32_t(n * sizeof(T));
        void* p = alignof(T) > 8 ? stack_->allocate_aligned(bytes, alignof(T), 0) : stack_->allocate(bytes);
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T*, std::size_t) {}

    Stack_allocator* stack() const { return stack_; }
    template <class U>
    bool operator==(const Stack_allocator_adapter<U>& other) const { return stack_ == other.stack(); }
    template <class U>
    bool operator!=(const Stack_allocator_adapter<U>& other) const { return stack_ != other.stack(); }

private:
    Stack_allocator* stack_;
};

}  // namespace navcore
