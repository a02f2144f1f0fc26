#pragma once
// The named allocator of the engine's containers. `eastl::allocator` carries
// a debug name ("EASTL vector", "EASTL set" ...) that never changes behaviour
// and allocates by size class through the engine allocator (no header, no
// out-of-memory handler: a failure yields null). `navcore::Engine_allocator`
// adapts it to the standard containers, which get std::bad_alloc instead.

#include <cstddef>
#include <cstdint>
#include <new>

namespace eastl {

class allocator {
public:
    constexpr explicit allocator(const char* name = nullptr) : name_(name ? name : "EASTL") {}

    // Blocks are 16-byte aligned; alignment and offset are not honoured beyond that.
    void* allocate(std::size_t n, int flags = 0);
    void* allocate(std::size_t n, std::size_t alignment, std::size_t offset, int flags = 0);
    // p never null; n as given to allocate.
    void deallocate(void* p, std::size_t n);

    const char* get_name() const { return name_; }
    void set_name(const char* name) { name_ = name; }

private:
    const char* name_;
};

inline bool operator==(const allocator&, const allocator&) { return true; }
inline bool operator!=(const allocator&, const allocator&) { return false; }

allocator* GetDefaultAllocator();
// Returns the previous default.
allocator* SetDefaultAllocator(allocator* replacement);

}  // namespace eastl

namespace navcore {

// Standard-container allocator over eastl::allocator. Elements need at most
// 16-byte alignment.
template <class T>
class Engine_allocator {
    static_assert(alignof(T) <= 16, "engine blocks are 16-byte aligned");

public:
    using value_type = T;

    explicit Engine_allocator(const char* name = nullptr) : base_(name) {}
    template <class U>
    Engine_allocator(const Engine_allocator<U>& other) : base_(other.get_name()) {}

    T* allocate(std::size_t n) {
        if (n > 0xFFFFFFFFu / sizeof(T))
            throw std::bad_alloc();
        void* p = base_.allocate(n * sizeof(T));
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) { base_.deallocate(p, n * sizeof(T)); }

    const char* get_name() const { return base_.get_name(); }

    template <class U>
    bool operator==(const Engine_allocator<U>&) const { return true; }
    template <class U>
    bool operator!=(const Engine_allocator<U>&) const { return false; }

private:
    eastl::allocator base_;
};

}  // namespace navcore
