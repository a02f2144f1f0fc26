/*
 * Shared 32-bit integer and boolean counters that are neither copyable nor movable, so each stays
 * where it is declared and threads reach it by reference. The setters return the object, so calls
 * can chain.
 */
#pragma once
// One-word atomics of the engine. Writes are interlocked (sequentially
// consistent read-modify-write); get() is a single load.

#include <atomic>
#include <cstdint>

namespace navcore {

class Atomic_int {
public:
    constexpr explicit Atomic_int(std::int32_t value = 0) : value_(value) {}
    Atomic_int(const Atomic_int&) = delete;
    Atomic_int& operator=(const Atomic_int&) = delete;
    Atomic_int(Atomic_int&&) = delete;
    Atomic_int& operator=(Atomic_int&&) = delete;
    ~Atomic_int() = default;

    // Returns *this so calls chain: x.set(3).add(2) leaves 5, each step a separate atomic
    // operation.
    Atomic_int& set(std::int32_t value) {
        value_.exchange(value);
        return *this;
    }
    Atomic_int& add(std::int32_t value) {
        value_.fetch_add(value);
        return *this;
    }
    Atomic_int& sub(std::int32_t value) {
        // Subtracts by adding the negation: sub(5) on 12 leaves 7.
        value_.fetch_add(-value);
        return *this;
    }
    // Takes the other's current value.
    Atomic_int& copy(const Atomic_int& other) { return set(other.get()); }
    // An acquire load, so writes made before a set that this load sees are visible afterwards.
    std::int32_t get() const { return value_.load(std::memory_order_acquire); }

private:
    std::atomic<std::int32_t> value_;
};

class Atomic_bool {
public:
    constexpr explicit Atomic_bool(bool value = false) : value_(value ? 1 : 0) {}
    Atomic_bool(const Atomic_bool&) = delete;
    Atomic_bool& operator=(const Atomic_bool&) = delete;
    Atomic_bool(Atomic_bool&&) = delete;
    Atomic_bool& operator=(Atomic_bool&&) = delete;
    ~Atomic_bool() = default;

    Atomic_bool& set(bool value) {
        value_.exchange(value ? 1 : 0);
        return *this;
    }
    bool get() const { return value_.load(std::memory_order_acquire) != 0; }

private:
    // Holds 1 for true and 0 for false; get reads any nonzero value as true.
    std::atomic<std::int32_t> value_;
};

}  // namespace navcore
