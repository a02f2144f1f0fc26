#pragma once
// Intrusive reference counting of shared application objects.
//
// Invariants:
// - A CRefCounter starts at count 0 and belongs to nobody; the first reference
//   that takes it raises the count to 1.
// - The count changes only by interlocked increment and decrement; the thread
//   whose decrement returns 0 (or less) destroys the object, exactly once.
// - A single reference object is not locked: two threads that write the same
//   TRefPtr must hold a lock of their own. Distinct references to one object
//   may be copied and dropped on any threads at once.

#include <cstdint>
#include <utility>

namespace navsys {

// Base of every shared object; inherited virtually where several counted
// bases meet, so that an object has a single count.
class CRefCounter {
public:
    CRefCounter() noexcept : count_(0) {}
    virtual ~CRefCounter();
    CRefCounter(const CRefCounter&) = delete;
    CRefCounter& operator=(const CRefCounter&) = delete;
    CRefCounter(CRefCounter&&) = delete;
    CRefCounter& operator=(CRefCounter&&) = delete;

    // Returns the incremented count.
    int addRefInterlocked();
    // Returns the decremented count; at 0 or below the object is destroyed
    // and must not be touched again.
    int release();
    // The count at this moment; for diagnostics, never for decisions.
    int refCount() const;

protected:
    // Final release. Deletes through the virtual destructor; CObject routes it
    // through its class record.
    virtual void destroy();

private:
    std::int32_t count_;
};

// Helpers shared by the reference holders; both accept null (result 0).
class CRefBase {
public:
    static int addRef(CRefCounter* object) { return object ? object->addRefInterlocked() : 0; }
    static int release(CRefCounter* object) { return object ? object->release() : 0; }
};

// Plain intrusive pointer: copying adds a reference, destruction releases it.
// No cast through the class registry.
template <class T>
class TRefPtr : private CRefBase {
public:
    TRefPtr() noexcept : ptr_(nullptr) {}
    explicit TRefPtr(T* ptr) : ptr_(ptr) { addRef(counter(ptr_)); }
    TRefPtr(const TRefPtr& other) : ptr_(other.ptr_) { addRef(counter(ptr_)); }
    TRefPtr(TRefPtr&& other) noexcept : ptr_(other.ptr_) { other.ptr_ = nullptr; }
    ~TRefPtr() { CRefBase::release(counter(ptr_)); }

    TRefPtr& operator=(const TRefPtr& other) { return assign(other.ptr_); }
    TRefPtr& operator=(TRefPtr&& other) noexcept
    {
        std::swap(ptr_, other.ptr_);
        return *this;
    }
    // Adds a reference to the new object before releasing the old one, so
    // assigning the held object (or one it keeps alive) is safe.
    TRefPtr& assign(T* ptr)
    {
        addRef(counter(ptr));
        T* old = ptr_;
        ptr_ = ptr;
        CRefBase::release(counter(old));
        return *this;
    }
    void reset() { assign(nullptr); }

    bool isValid() const { return ptr_ != nullptr; }
    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    T& operator*() const { return *ptr_; }
    bool operator==(const TRefPtr& other) const { return ptr_ == other.ptr_; }
    bool operator!=(const TRefPtr& other) const { return ptr_ != other.ptr_; }

private:
    static CRefCounter* counter(T* ptr) { return ptr; }

    T* ptr_;
};

}  // namespace navsys
