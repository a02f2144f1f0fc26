/*
 * Tests navcore's shared_ptr and weak_ptr on Tracked, which counts its live instances so that
 * leaks and early deletions show up in Tracked::live. Single-threaded tests follow use_count
 * through copies, assignments, moves, swaps and resets. They also check that dereferencing an
 * empty pointer raises the engine assertion, that a base pointer deletes a derived object, that
 * casts share one count block, and how weak pointers expire, lock and raise bad_weak_ptr. Two
 * multi-threaded tests copy, lock and drop one object from eight threads and check that no lock
 * ever returns a destroyed object.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "navcore_exceptions.h"
#include "navcore_shared_ptr.h"

using navcore::shared_ptr;
using navcore::weak_ptr;

namespace {

// Counts live instances; `alive` is cleared by the destructor so a use after
// destruction shows up as a wrong value (and under the sanitizers).
struct Tracked {
    // Atomic because the stress tests construct and destroy copies of owners on several threads at
    // once.
    static std::atomic<int> live;
    static constexpr std::uint32_t alive_mark = 0x600DF00D;
    Tracked() { live.fetch_add(1); }
    // Virtual so that an owner typed shared_ptr<Tracked> that holds a Derived destroys the whole
    // object.
    virtual ~Tracked() {
        alive = 0;
        live.fetch_sub(1);
    }
    // Not copyable or movable, so every counted instance comes from a new in a test.
    Tracked(const Tracked&) = delete;
    Tracked& operator=(const Tracked&) = delete;
    Tracked(Tracked&&) = delete;
    Tracked& operator=(Tracked&&) = delete;
    // Every constructed instance holds alive_mark until its destructor overwrites it.
    std::uint32_t alive = alive_mark;
};
std::atomic<int> Tracked::live{0};

struct Derived : Tracked {
    int value = 42;
};

}  // namespace

TEST(SharedPtr, CountsFollowCopiesAssignmentsAndResets) {
    {
        shared_ptr<Tracked> a(new Tracked);
        EXPECT_EQ(a.use_count(), 1);
        shared_ptr<Tracked> b = a;
        EXPECT_EQ(a.use_count(), 2);
        // Self-assignment and assignment from the same block must leave the count at 2.
        b = b;  // self
        b = a;  // same block
        EXPECT_EQ(a.use_count(), 2);
        shared_ptr<Tracked> c(new Tracked);
        EXPECT_EQ(Tracked::live.load(), 2);
        // b drops its share of a's block, so a goes from 2 to 1 and c from 1 to 2.
        b = c;  // b leaves a's block for c's
        EXPECT_EQ(a.use_count(), 1);
        EXPECT_EQ(c.use_count(), 2);
        c.reset();
        EXPECT_FALSE(c);
        EXPECT_EQ(b.use_count(), 1);
        // After c.reset, b was the last owner of the second object, so this assignment destroys it
        // and live falls to 1.
        b = a;  // the second object loses its last owner
        EXPECT_EQ(Tracked::live.load(), 1);
        // Moving transfers b's share without a new count, so a's count is 2 from a and moved.
        shared_ptr<Tracked> moved(std::move(b));
        EXPECT_FALSE(b);
        EXPECT_EQ(a.use_count(), 2);
        // Swapping with the empty c leaves a empty and c holding the object that moved also points
        // to.
        a.swap(c);
        EXPECT_FALSE(a);
        EXPECT_EQ(c.get(), moved.get());
    }
    EXPECT_EQ(Tracked::live.load(), 0);
}

// On an empty pointer, operator-> and operator* throw E_assertion_failed rather than dereference
// null. An empty pointer reports use_count 0.
TEST(SharedPtr, DereferencingAnEmptyPointerFailsTheEngineAssertion) {
    shared_ptr<Derived> empty;
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.use_count(), 0);
    EXPECT_THROW(empty->value++, navcore::E_assertion_failed);
    EXPECT_THROW(*empty, navcore::E_assertion_failed);
    shared_ptr<Derived> d(new Derived);
    EXPECT_EQ(d->value, 42);
    EXPECT_EQ((*d).value, 42);
}

// A successful dynamic cast shares base's block (count 2), and the static cast back compares equal
// to base. A failed dynamic cast returns empty and adds no owner. live reaching 0 shows the
// Derived was destroyed through the Tracked owner.
TEST(SharedPtr, BaseOwnerDeletesTheDerivedObjectAndCastsShareTheBlock) {
    {
        shared_ptr<Tracked> base(new Derived);
        shared_ptr<Derived> down = navcore::dynamic_pointer_cast<Derived>(base);
        ASSERT_TRUE(down);
        EXPECT_EQ(base.use_count(), 2);
        EXPECT_EQ(down->value, 42);
        shared_ptr<Tracked> up = navcore::static_pointer_cast<Tracked>(down);
        EXPECT_EQ(up, base);
        shared_ptr<Tracked> plain(new Tracked);
        EXPECT_FALSE(navcore::dynamic_pointer_cast<Derived>(plain));
        EXPECT_EQ(plain.use_count(), 1);
    }
    EXPECT_EQ(Tracked::live.load(), 0);
}

// A weak pointer adds no owner, and lock on it adds one. Weak pointers that are default, made from
// an empty owner or outlived by their owners are expired. An expired one locks to empty and throws
// bad_weak_ptr when converted to an owner.
TEST(WeakPtr, KeepsOnlyTheCountBlockAndLocksWhileOwnersLive) {
    weak_ptr<Tracked> weak;
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(weak.lock());
    {
        shared_ptr<Tracked> owner(new Derived);
        weak = owner;
        EXPECT_EQ(owner.use_count(), 1) << "a weak reference does not own";
        weak_ptr<Tracked> copy(weak);
        shared_ptr<Tracked> locked = copy.lock();
        EXPECT_EQ(locked, owner);
        EXPECT_EQ(owner.use_count(), 2);
        weak_ptr<Tracked> from_empty{shared_ptr<Tracked>()};
        EXPECT_TRUE(from_empty.expired());
    }
    EXPECT_EQ(Tracked::live.load(), 0) << "the object went with its last owner";
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(weak.lock());
    EXPECT_THROW(shared_ptr<Tracked>{weak}, navcore::detail::bad_weak_ptr);
    EXPECT_STREQ(navcore::detail::bad_weak_ptr().what(), "bad_weak_ptr");
}

// master keeps the object alive all along, so every lock must succeed and see alive_mark. The go
// flag releases all eight threads together for the most contention on the shared counts.
TEST(SharedPtr, EightThreadsCopyAndDropOneObject) {
    constexpr int threads = 8;
    constexpr int rounds = 20000;
    shared_ptr<Tracked> master(new Tracked);
    weak_ptr<Tracked> weak(master);
    std::atomic<bool> go{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < rounds; ++i) {
                // Each round adds and removes an owner and a weak reference; after the joins only
                // master's share remains.
                shared_ptr<Tracked> copy = master;
                weak_ptr<Tracked> w = copy;
                shared_ptr<Tracked> again = w.lock();
                if (!again || again->alive != Tracked::alive_mark)
                    bad.fetch_add(1);
            }
        });
    go = true;
    for (auto& th : pool)
        th.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(master.use_count(), 1);
    master.reset();
    EXPECT_EQ(Tracked::live.load(), 0);
    EXPECT_TRUE(weak.expired());
}

// Each round, eight owners share one object (the vector constructor copies one shared_ptr), and
// thread t drops its owner at iteration 16+t while all threads keep locking. A lock that succeeds
// must see a live object. After the joins the object is gone and the weak pointer is expired.
TEST(SharedPtr, WeakLocksRacingTheLastOwnersNeverSeeADeadObject) {
    constexpr int threads = 8;
    constexpr int rounds = 50;
    for (int round = 0; round < rounds; ++round) {
        std::vector<shared_ptr<Tracked>> owners(threads, shared_ptr<Tracked>(new Tracked));
        const weak_ptr<Tracked> weak(owners[0]);
        std::atomic<int> ready{0};
        std::atomic<int> bad{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                // A spin barrier so no thread starts dropping before all eight are running.
                ready.fetch_add(1);
                while (ready.load() < threads)
                    std::this_thread::yield();
                for (int i = 0; i < 64; ++i) {
                    if (i == 16 + t)
                        owners[t].reset();
                    const shared_ptr<Tracked> seen = weak.lock();
                    if (seen && seen->alive != Tracked::alive_mark)
                        bad.fetch_add(1);
                }
            });
        for (auto& th : pool)
            th.join();
        // ASSERT ends the test at the first bad round, since later rounds would only repeat the
        // failure.
        ASSERT_EQ(bad.load(), 0) << "round " << round;
        ASSERT_EQ(Tracked::live.load(), 0) << "round " << round;
        ASSERT_TRUE(weak.expired());
    }
}
