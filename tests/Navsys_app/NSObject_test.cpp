/*
 * Checks the object model: classes are registered under dotted names, built by name unless
 * abstract, and tested with isKindOf along the base chain or with isA for the exact class. Typed
 * references cast between classes, holding the object or nothing and adding one reference per
 * holder. The final release destroys an object exactly once, through its class record's destroy
 * function when it has one, even when threads race to drop the last references.
 */
#include "NSObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace navsys_test {

using navsys::CClassInfo;
using navsys::CObject;
using navsys::TObjRef;
using navsys::TRefPtr;

// Counted in CTestMid's destructor, so destroying a CTestLeaf counts too.
std::atomic<int> g_destroyed{0};

class CTestMid : public CObject {
    NS_DECLARE_CLASS(CTestMid)
    ~CTestMid() override { ++g_destroyed; }
};

class CTestLeaf : public CTestMid {
    NS_DECLARE_CLASS(CTestLeaf)
};

class CTestOther : public CObject {
    NS_DECLARE_CLASS(CTestOther)
};

// Inherits the object root virtually, as machine states do.
class CTestVirtual : public virtual CObject {
    NS_DECLARE_CLASS(CTestVirtual)
};

// A class whose record carries its own destroy function.
int g_customDestroyCalls = 0;
// Its record is written out by hand instead of with NS_IMPLEMENT_CLASS, so the destroy function
// can count calls before delegating to the default.
class CTestCustom : public CObject {
    NS_DECLARE_CLASS(CTestCustom)
};

// Mid is registered as abstract, so building it by name yields nothing while its derived Leaf can
// be built.
NS_IMPLEMENT_ABSTRACT_CLASS(CTestMid, "navsys.test.obj.mid", CObject)
NS_IMPLEMENT_CLASS(CTestLeaf, "navsys.test.obj.leaf", CTestMid)
NS_IMPLEMENT_CLASS(CTestOther, "navsys.test.obj.other", CObject)
NS_IMPLEMENT_CLASS(CTestVirtual, "navsys.test.obj.virtual", CObject)

const CClassInfo CTestCustom::s_classInfo(
    "navsys.test.obj.custom", &navsys::detail::createInstance<CTestCustom>,
    [](CObject* object) {
        ++g_customDestroyCalls;
        navsys::detail::destroyInstance<CTestCustom>(object);
    },
    CObject::classInfo());
NS_IMPLEMENT_CLASS_COMMON(CTestCustom, CObject)

// A plain counted object outside the class tree.
class CPlainCounted : public navsys::CRefCounter {
public:
    // Not part of the class tree; its destructor bumps the caller's counter to show when the last
    // TRefPtr let go.
    explicit CPlainCounted(int* destroyed) : destroyed_(destroyed) {}
    ~CPlainCounted() override { ++*destroyed_; }
    CPlainCounted(const CPlainCounted&) = delete;
    CPlainCounted& operator=(const CPlainCounted&) = delete;

private:
    int* destroyed_;
};

// Wraps the built object in a reference, so a freshly built object holds exactly one reference.
TObjRef<CObject> build(const char* name)
{
    return TObjRef<CObject>(navsys::BuildByName(name));
}

TEST(ObjectModel, ObjectsAreCreatedByTheirDottedNames)
{
    struct Case {
        const char* name;
        const CClassInfo* expected;  // null: nothing is created
    };
    const Case cases[] = {
        {"navsys.test.obj.leaf", CTestLeaf::classInfo()},
        {"navsys.test.obj.other", CTestOther::classInfo()},
        {"navsys.test.obj.virtual", CTestVirtual::classInfo()},
        {"navsys.test.obj.mid", nullptr},       // abstract
        {"navsys.object", nullptr},             // abstract
        {"navsys.test.obj.Leaf", nullptr},      // names are case-sensitive
        {"navsys.test.obj", nullptr},
        {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        TObjRef<CObject> object = build(c.name);
        // Asserting here stops the case before the dereferences below run on an empty reference.
        ASSERT_EQ(object.isValid(), c.expected != nullptr);
        if (c.expected) {
            EXPECT_TRUE(object->isA(c.expected));
            EXPECT_STREQ(object->getClassName(), c.name);
            EXPECT_EQ(object->refCount(), 1);
        }
    }
}

TEST(ObjectModel, CastsSucceedExactlyAlongTheCompiledChain)
{
    TObjRef<CObject> leaf = build("navsys.test.obj.leaf");
    ASSERT_TRUE(leaf.isValid());
    struct Case {
        const CClassInfo* record;
        bool kindOf;
        bool isA;
    };
    // Leaf's chain is Leaf, Mid, Object: isKindOf holds along it and isA only for Leaf itself,
    // while Other and Virtual branch off Object elsewhere.
    const Case cases[] = {
        {CTestLeaf::classInfo(), true, true},   {CTestMid::classInfo(), true, false},
        {CObject::classInfo(), true, false},    {CTestOther::classInfo(), false, false},
        {CTestVirtual::classInfo(), false, false}, {nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record ? c.record->getName() : "(null)");
        EXPECT_EQ(leaf->isKindOf(c.record), c.kindOf);
        EXPECT_EQ(leaf->isA(c.record), c.isA);
        if (c.record) {
            EXPECT_EQ(leaf->isKindOf(c.record->getName()), c.kindOf);
            EXPECT_EQ(leaf->isA(c.record->getName()), c.isA);
        }
    }
    EXPECT_FALSE(leaf->isKindOf("navsys.test.obj.unknown"));
    EXPECT_FALSE(leaf->isSameClass(nullptr));
    EXPECT_TRUE(leaf->isSameClass(build("navsys.test.obj.leaf").get()));
    EXPECT_FALSE(leaf->isSameClass(build("navsys.test.obj.other").get()));
}

TEST(ObjectReferences, CastingConstructionHoldsTheSameObjectOrNothing)
{
    TObjRef<CObject> object = build("navsys.test.obj.leaf");
    CObject* raw = object.get();

    // Each successful cast is another holder: object, mid and leaf make a count of 3.
    TObjRef<CTestMid> mid(object);
    TObjRef<CTestLeaf> leaf(mid);
    ASSERT_TRUE(mid.isValid());
    ASSERT_TRUE(leaf.isValid());
    EXPECT_EQ(static_cast<CObject*>(leaf.get()), raw);
    EXPECT_EQ(raw->refCount(), 3);

    // A failed cast holds nothing and leaves the count unchanged.
    TObjRef<CTestOther> other(object);
    EXPECT_FALSE(other.isValid());
    EXPECT_EQ(raw->refCount(), 3);

    TObjRef<CTestLeaf> fromRaw(raw);
    EXPECT_EQ(fromRaw, leaf);
    // Braces are needed: with parentheses this line would declare a function instead of a
    // variable.
    TObjRef<CTestLeaf> fromEmpty{TObjRef<CObject>()};
    EXPECT_FALSE(fromEmpty.isValid());
    EXPECT_EQ(fromEmpty, TObjRef<CTestLeaf>());
    EXPECT_FALSE(TObjRef<CTestLeaf>(static_cast<CObject*>(nullptr)).isValid());
}

TEST(ObjectReferences, VirtualObjectBaseConvertsBothWays)
{
    TObjRef<CObject> object = build("navsys.test.obj.virtual");
    // A pointer to a virtual base cannot be static_cast down, so this conversion must still find
    // the derived object.
    TObjRef<CTestVirtual> typed(object);
    ASSERT_TRUE(typed.isValid());
    EXPECT_EQ(typed.getObject(), object.get());
    EXPECT_EQ(static_cast<CObject*>(typed.get()), object.get());
    EXPECT_EQ(object->refCount(), 2);
}

TEST(ObjectReferences, LastReleaseDestroysExactlyOnce)
{
    g_destroyed = 0;
    // A raw new starts at count 0, and with no reference ever taken only delete destroys it.
    CTestLeaf* loose = new CTestLeaf;
    EXPECT_EQ(loose->refCount(), 0);
    EXPECT_EQ(g_destroyed, 0);  // never referenced: never destroyed by counting
    delete loose;
    EXPECT_EQ(g_destroyed, 1);

    g_destroyed = 0;
    {
        TObjRef<CTestLeaf> first(new CTestLeaf);
        // The second reference keeps the object alive after the first is reset; it dies when
        // second leaves the block.
        TObjRef<CTestLeaf> second = first;
        first.reset();
        EXPECT_EQ(g_destroyed, 0);
        EXPECT_EQ(second->refCount(), 1);
    }
    EXPECT_EQ(g_destroyed, 1);
}

TEST(ObjectReferences, AssigningTheHeldObjectKeepsItAlive)
{
    g_destroyed = 0;
    TObjRef<CTestLeaf> ref(new CTestLeaf);
    // Self-assignment and reassigning the held pointer must not let the count reach zero on the
    // way.
    ref = ref;
    ref.assign(ref.get());
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_EQ(ref->refCount(), 1);

    TObjRef<CTestLeaf> replacement(new CTestLeaf);
    // The old object loses its only reference and is destroyed; the replacement is then held
    // twice.
    ref = replacement;
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(ref, replacement);
    EXPECT_EQ(ref->refCount(), 2);
}

TEST(ObjectReferences, FinalReleaseGoesThroughTheRecordsDestroyFunction)
{
    g_customDestroyCalls = 0;
    // The temporary reference is dropped at the end of the statement, and that final release runs
    // the record's destroy function once.
    build("navsys.test.obj.custom");
    EXPECT_EQ(g_customDestroyCalls, 1);

    int plainDestroyed = 0;
    {
        // TRefPtr counts objects that are not CObject; the final release runs the virtual
        // destructor.
        TRefPtr<CPlainCounted> plain(new CPlainCounted(&plainDestroyed));
        TRefPtr<CPlainCounted> copy = plain;
        plain.reset();
        EXPECT_FALSE(plain.isValid());
        EXPECT_EQ(plainDestroyed, 0);
    }
    EXPECT_EQ(plainDestroyed, 1);
}

// Eight threads copy and drop references to one object and race for the
// final release; every round must destroy its object exactly once.
TEST(ObjectReferences, ConcurrentCopiesAndDropsDestroyOnce)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 30;
    constexpr int kCopies = 300;
    g_destroyed = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> ready{0};
        std::atomic<int> undercounted{0};
        std::vector<std::thread> threads;
        {
            // Each thread captures its own copy as mine, so dropping shared at the block's end
            // leaves the threads to race for the final release.
            TObjRef<CTestLeaf> shared(new CTestLeaf);
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([&ready, &undercounted, mine = shared]() mutable {
                    ++ready;
                    while (ready.load() < kThreads)
                        std::this_thread::yield();
                    for (int i = 0; i < kCopies; ++i) {
                        TObjRef<CTestLeaf> copy = mine;
                        TObjRef<CTestMid> cast(copy);
                        TObjRef<CObject> root(cast);
                        // While the loop body runs, mine, copy, cast and root each hold a
                        // reference, so any count below 4 is undercounting.
                        if (root->refCount() < 4)
                            ++undercounted;
                    }
                    mine.reset();
                });
            }
        }
        for (std::thread& thread : threads)
            thread.join();
        ASSERT_EQ(undercounted, 0);
        // The destroy counter is cumulative, so after each round it must equal the number of
        // rounds so far.
        ASSERT_EQ(g_destroyed, round + 1);
    }
}

}  // namespace navsys_test
