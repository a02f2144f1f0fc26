#pragma once
// The engine's reference-counted pointer with weak references.
//
// A count block holds the use count (shared owners) and the weak count (weak
// references, plus one for all shared owners together); both start at 1.
// Invariants: the object is deleted exactly once, by the owner whose release
// takes the use count to 0; the block is deleted exactly once, by whichever
// release takes the weak count to 0, so a weak reference never outlives its
// block. Counts change only atomically, so copies of one pointer may be made
// and dropped on many threads at once; one pointer object must not be
// assigned on two threads at once.

#include <atomic>
#include <cstdint>
#include <exception>
#include <utility>

#include "navcore_tools.h"

namespace navcore {

template <class T>
class weak_ptr;

namespace detail {

class bad_weak_ptr : public std::exception {
public:
    const char* what() const noexcept override { return "bad_weak_ptr"; }
};

class sp_counted_base {
public:
    sp_counted_base() = default;
    sp_counted_base(const sp_counted_base&) = delete;
    sp_counted_base& operator=(const sp_counted_base&) = delete;
    sp_counted_base(sp_counted_base&&) = delete;
    sp_counted_base& operator=(sp_counted_base&&) = delete;
    virtual ~sp_counted_base() = default;

    // Deletes the owned object.
    virtual void dispose() noexcept = 0;
    // Deletes the count block itself.
    virtual void destroy() noexcept { delete this; }

    void add_ref_copy() noexcept { use_count_.fetch_add(1, std::memory_order_relaxed); }
    // Adds an owner unless the use count is already 0; false then.
    bool add_ref_lock() noexcept {
        std::int32_t seen = use_count_.load(std::memory_order_relaxed);
        while (seen != 0) {
            if (use_count_.compare_exchange_weak(seen, seen + 1, std::memory_order_acq_rel,
                                                 std::memory_order_relaxed))
                return true;
        }
        return false;
    }
    void release() noexcept {
        if (use_count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            dispose();
            weak_release();
        }
    }
    void weak_add_ref() noexcept { weak_count_.fetch_add(1, std::memory_order_relaxed); }
    void weak_release() noexcept {
        if (weak_count_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            destroy();
    }
    std::int32_t use_count() const noexcept { return use_count_.load(std::memory_order_acquire); }
    std::int32_t weak_count() const noexcept { return weak_count_.load(std::memory_order_acquire); }

private:
    std::atomic<std::int32_t> use_count_{1};
    std::atomic<std::int32_t> weak_count_{1};
};

template <class Y>
class sp_counted_impl_p final : public sp_counted_base {
public:
    explicit sp_counted_impl_p(Y* p) : px_(p) {}
    void dispose() noexcept override { delete px_; }

private:
    Y* px_;
};

}  // namespace detail

template <class T>
class shared_ptr {
public:
    shared_ptr() noexcept = default;

    // Owns p: a new count block (use 1, weak 1) deletes it as a Y. When the
    // block cannot be made, p is deleted and the allocation error passes on.
    template <class Y>
    explicit shared_ptr(Y* p) : px_(p) {
        if (!p)
            return;
        try {
            pn_ = new detail::sp_counted_impl_p<Y>(p);
        } catch (...) {
            delete p;
            throw;
        }
    }

    shared_ptr(const shared_ptr& other) noexcept : px_(other.px_), pn_(other.pn_) { add_ref(); }
    template <class Y>
    shared_ptr(const shared_ptr<Y>& other) noexcept : px_(other.px_), pn_(other.pn_) {
        add_ref();
    }
    shared_ptr(shared_ptr&& other) noexcept : px_(other.px_), pn_(other.pn_) {
        other.px_ = nullptr;
        other.pn_ = nullptr;
    }

    // An owner of what the weak reference names; throws bad_weak_ptr when
    // every owner has gone.
    template <class Y>
    explicit shared_ptr(const weak_ptr<Y>& weak) : px_(weak.px_), pn_(weak.pn_) {
        if (!pn_ || !pn_->add_ref_lock())
            throw detail::bad_weak_ptr();
    }

    ~shared_ptr() {
        if (pn_)
            pn_->release();
    }

    shared_ptr& operator=(const shared_ptr& other) noexcept {
        assign(other.px_, other.pn_);
        return *this;
    }
    template <class Y>
    shared_ptr& operator=(const shared_ptr<Y>& other) noexcept {
        assign(other.px_, other.pn_);
        return *this;
    }
    shared_ptr& operator=(shared_ptr&& other) noexcept {
        shared_ptr(std::move(other)).swap(*this);
        return *this;
    }

    void reset() noexcept { shared_ptr().swap(*this); }
    template <class Y>
    void reset(Y* p) {
        shared_ptr(p).swap(*this);
    }
    void swap(shared_ptr& other) noexcept {
        std::swap(px_, other.px_);
        std::swap(pn_, other.pn_);
    }

    T* get() const noexcept { return px_; }
    T& operator*() const {
        navcore_assert(px_ != nullptr, "px != 0", __FILE__, __LINE__);
        return *px_;
    }
    T* operator->() const {
        navcore_assert(px_ != nullptr, "px != 0", __FILE__, __LINE__);
        return px_;
    }
    explicit operator bool() const noexcept { return px_ != nullptr; }
    std::int32_t use_count() const noexcept { return pn_ ? pn_->use_count() : 0; }

private:
    template <class Y>
    friend class shared_ptr;
    template <class Y>
    friend class weak_ptr;
    template <class U, class Y>
    friend shared_ptr<U> static_pointer_cast(const shared_ptr<Y>& p) noexcept;
    template <class U, class Y>
    friend shared_ptr<U> dynamic_pointer_cast(const shared_ptr<Y>& p) noexcept;

    // Shares the block of `owner` but points at p (for the casts).
    shared_ptr(T* p, detail::sp_counted_base* pn) noexcept : px_(p), pn_(pn) { add_ref(); }
    // Lock of a weak reference; empty when every owner has gone.
    shared_ptr(T* p, detail::sp_counted_base* pn, bool) noexcept
        : px_(p), pn_(pn && pn->add_ref_lock() ? pn : nullptr) {
        if (!pn_)
            px_ = nullptr;
    }

    void add_ref() const noexcept {
        if (pn_)
            pn_->add_ref_copy();
    }
    void assign(T* p, detail::sp_counted_base* pn) noexcept {
        px_ = p;
        if (pn == pn_)
            return;
        if (pn)
            pn->add_ref_copy();
        detail::sp_counted_base* old = pn_;
        pn_ = pn;
        if (old)
            old->release();
    }

    T* px_ = nullptr;
    detail::sp_counted_base* pn_ = nullptr;
};

template <class T, class U>
bool operator==(const shared_ptr<T>& a, const shared_ptr<U>& b) noexcept {
    return a.get() == b.get();
}
template <class T, class U>
bool operator!=(const shared_ptr<T>& a, const shared_ptr<U>& b) noexcept {
    return a.get() != b.get();
}
template <class T, class U>
bool operator<(const shared_ptr<T>& a, const shared_ptr<U>& b) noexcept {
    return a.get() < b.get();
}

template <class U, class Y>
shared_ptr<U> static_pointer_cast(const shared_ptr<Y>& p) noexcept {
    return shared_ptr<U>(static_cast<U*>(p.px_), p.pn_);
}

// Empty when the object is not a U.
template <class U, class Y>
shared_ptr<U> dynamic_pointer_cast(const shared_ptr<Y>& p) noexcept {
    U* q = dynamic_cast<U*>(p.px_);
    return q ? shared_ptr<U>(q, p.pn_) : shared_ptr<U>();
}

template <class T>
class weak_ptr {
public:
    weak_ptr() noexcept = default;
    template <class Y>
    weak_ptr(const shared_ptr<Y>& owner) noexcept : px_(owner.px_), pn_(owner.pn_) {
        add_weak();
    }
    weak_ptr(const weak_ptr& other) noexcept : px_(other.px_), pn_(other.pn_) { add_weak(); }
    weak_ptr(weak_ptr&& other) noexcept : px_(other.px_), pn_(other.pn_) {
        other.px_ = nullptr;
        other.pn_ = nullptr;
    }
    ~weak_ptr() {
        if (pn_)
            pn_->weak_release();
    }

    weak_ptr& operator=(const weak_ptr& other) noexcept {
        assign(other.px_, other.pn_);
        return *this;
    }
    template <class Y>
    weak_ptr& operator=(const shared_ptr<Y>& owner) noexcept {
        assign(owner.px_, owner.pn_);
        return *this;
    }
    weak_ptr& operator=(weak_ptr&& other) noexcept {
        weak_ptr(std::move(other)).swap(*this);
        return *this;
    }

    // A new owner, or an empty pointer once every owner has gone (also when
    // the last one goes while this runs).
    shared_ptr<T> lock() const noexcept {
        if (use_count() == 0)
            return shared_ptr<T>();
        return shared_ptr<T>(px_, pn_, true);
    }
    std::int32_t use_count() const noexcept { return pn_ ? pn_->use_count() : 0; }
    bool expired() const noexcept { return use_count() == 0; }
    void reset() noexcept { weak_ptr().swap(*this); }
    void swap(weak_ptr& other) noexcept {
        std::swap(px_, other.px_);
        std::swap(pn_, other.pn_);
    }

private:
    template <class Y>
    friend class shared_ptr;
    template <class Y>
    friend class weak_ptr;

    void add_weak() const noexcept {
        if (pn_)
            pn_->weak_add_ref();
    }
    // The source block gains a weak reference before the old one loses its.
    void assign(T* p, detail::sp_counted_base* pn) noexcept {
        px_ = p;
        if (pn)
            pn->weak_add_ref();
        if (pn_)
            pn_->weak_release();
        pn_ = pn;
    }

    T* px_ = nullptr;
    detail::sp_counted_base* pn_ = nullptr;
};

}  // namespace navcore
