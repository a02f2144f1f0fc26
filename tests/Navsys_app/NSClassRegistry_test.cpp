/*
 * Tests CClassInfo records and the registry that keeps them sorted by descending name and finds
 * them by name. When two records share a name, the registry picks one by rank, then by type name,
 * whatever order they arrive in. It also removes records. The record helper builds extra records
 * at run time that live until exit. The last test checks base lists and derivesFrom across a
 * diamond of hand-built records.
 */
#include "NSClassRegistry.h"
#include "NSObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace navsys_test {

using navsys::CClassInfo;
using navsys::CClassRegistry;
using navsys::CObject;
using navsys::TObjRef;

// Two classes claim one name. The kept one is declared second in this file,
// so it registers second: its lower rank, not the order, keeps the name.
class CRegLoser : public CObject {
    NS_DECLARE_CLASS(CRegLoser)
};
class CRegKept : public CObject {
    NS_DECLARE_CLASS(CRegKept)
};
NS_IMPLEMENT_CLASS_RANKED(CRegLoser, "navsys.test.reg.shared", CObject, 1)
NS_IMPLEMENT_CLASS(CRegKept, "navsys.test.reg.shared", CObject)

// Records register themselves process-wide too; they and their names live
// until exit, when they leave the registry again.
const CClassInfo* record(const char* name, int rank, const char* typeName)
{
    // Deques never move existing elements on emplace_back or push_back, so the c_str pointer given
    // to each earlier record stays valid as more names arrive.
    static std::deque<std::string> names;
    static std::deque<std::unique_ptr<CClassInfo>> records;
    names.emplace_back(name);
    // The arguments follow the order used in the derivation test (name, two null slots, base),
    // then rank and type name.
    records.push_back(std::make_unique<CClassInfo>(names.back().c_str(), nullptr, nullptr,
                                                   CObject::classInfo(), rank, typeName));
    return records.back().get();
}

TEST(ClassRegistry, ProcessRegistryIsSortedDescendingWithFrameworkRecords)
{
    const CClassRegistry* registry = CClassRegistry::instance();
    ASSERT_NE(registry, nullptr);
    // Strictly greater, so the check also rules out two records of one name in the process
    // registry.
    for (int i = 0; i + 1 < registry->count(); ++i)
        EXPECT_GT(std::strcmp(registry->at(i)->getName(), registry->at(i + 1)->getName()), 0);
    // Out-of-range indexes on either side give null instead of failing.
    EXPECT_EQ(registry->at(-1), nullptr);
    EXPECT_EQ(registry->at(registry->count()), nullptr);

    // The root class is registered under this name as abstract, with no bases.
    const CClassInfo* object = navsys::findClassInfo("navsys.object");
    ASSERT_EQ(object, CObject::classInfo());
    EXPECT_EQ(object->getBaseCount(), 0);
    EXPECT_TRUE(object->isAbstract());
    EXPECT_EQ(navsys::findClassInfo(nullptr), nullptr);
    EXPECT_EQ(navsys::findClassInfo("navsys.nothing"), nullptr);
}

TEST(ClassRegistry, AnyInsertionOrderKeepsDescendingOrder)
{
    std::vector<const CClassInfo*> records;
    // These names test plain byte-wise ordering: a name that is a prefix of another, an upper-case
    // letter (which strcmp puts before lower case), and a name ending at the dot.
    for (const char* name : {"navsys.test.sort.a", "navsys.test.sort.b", "navsys.test.sort.ab",
                             "navsys.test.sort.B", "navsys.test.sort.", "navsys.test.sort.zz"})
        records.push_back(record(name, 0, ""));
    // A fixed seed keeps the twenty shuffles the same on every run.
    std::mt19937 random(7);
    for (int trial = 0; trial < 20; ++trial) {
        std::shuffle(records.begin(), records.end(), random);
        // Each trial uses a fresh local registry, separate from the process instance.
        CClassRegistry registry;
        for (const CClassInfo* info : records)
            EXPECT_TRUE(registry.add(info));
        ASSERT_EQ(registry.count(), static_cast<int>(records.size()));
        for (int i = 0; i + 1 < registry.count(); ++i)
            ASSERT_GT(std::strcmp(registry.at(i)->getName(), registry.at(i + 1)->getName()), 0);
        for (const CClassInfo* info : records)
            EXPECT_EQ(registry.find(info->getName()), info);
        for (const CClassInfo* info : records)
            registry.remove(info);
        EXPECT_TRUE(registry.isEmpty());
        // Removing a record that is no longer present leaves the empty registry unchanged.
        registry.remove(records.front());
        EXPECT_TRUE(registry.isEmpty());
    }
}

TEST(ClassRegistry, SharedNameGoesToTheSameRecordInEitherOrder)
{
    struct Case {
        const char* what;
        int rankA;
        const char* typeA;
        int rankB;
        const char* typeB;
        bool aWins;
    };
    // In the third case the ranks tie, and "navsys::CAlpha" sorts before "navsys::CBeta", so b
    // wins. The inner loop adds each pair in both orders.
    const Case cases[] = {
        {"lower rank wins", 0, "navsys::CZeta", 1, "navsys::CAlpha", true},
        {"lower rank wins, negative", 2, "navsys::CAlpha", -1, "navsys::CZeta", false},
        {"equal rank: smaller type name wins", 0, "navsys::CBeta", 0, "navsys::CAlpha", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Adding the case text to the name gives each case its own name, because the records also
        // join the process registry.
        const std::string name = std::string("navsys.test.dup.") + c.what;
        const CClassInfo* a = record(name.c_str(), c.rankA, c.typeA);
        const CClassInfo* b = record(name.c_str(), c.rankB, c.typeB);
        const CClassInfo* winner = c.aWins ? a : b;
        const CClassInfo* loser = c.aWins ? b : a;
        for (bool aFirst : {true, false}) {
            CClassRegistry registry;
            registry.add(aFirst ? a : b);
            registry.add(aFirst ? b : a);
            ASSERT_EQ(registry.count(), 1);
            EXPECT_EQ(registry.find(name.c_str()), winner);
            // The loser's removal leaves the winner in place.
            registry.remove(loser);
            EXPECT_EQ(registry.find(name.c_str()), winner);
            registry.remove(winner);
            EXPECT_TRUE(registry.isEmpty());
        }
        // The process registry received both records through record, and it settled on the same
        // winner.
        EXPECT_EQ(navsys::findClassInfo(name.c_str()), winner);
    }
}

TEST(ClassRegistry, SecondClassOfASharedNameServesOnlyItsOwnRecord)
{
    // Building by name goes through the shared name, which the rank rule gives to CRegKept.
    TObjRef<CObject> byName(navsys::BuildByName("navsys.test.reg.shared"));
    ASSERT_TRUE(byName.isValid());
    EXPECT_TRUE(byName->isA(CRegKept::classInfo()));

    TObjRef<CRegLoser> loser(new CRegLoser);
    // The losing class still reports the shared name. Name-based checks resolve to CRegKept's
    // record, so they fail while the class-info check passes.
    EXPECT_STREQ(loser->getClassName(), "navsys.test.reg.shared");
    EXPECT_TRUE(loser->isKindOf(CRegLoser::classInfo()));
    EXPECT_FALSE(loser->isKindOf("navsys.test.reg.shared"));
    EXPECT_FALSE(loser->isA("navsys.test.reg.shared"));
    // A round trip through a CObject reference back down to CRegLoser still succeeds, so the
    // checked down-cast recognises the losing class.
    EXPECT_TRUE(TObjRef<CRegLoser>(TObjRef<CObject>(loser)).isValid());
}

TEST(ClassRegistry, DerivationWalksRegisteredBasesLastFirst)
{
    const CClassInfo root("navsys.test.derive.root", nullptr, nullptr, nullptr);
    const CClassInfo left("navsys.test.derive.left", nullptr, nullptr, &root);
    const CClassInfo right("navsys.test.derive.right", nullptr, nullptr, &root);
    // A brace list gives several direct bases in order. A list holding only null counts as no
    // bases.
    const CClassInfo both("navsys.test.derive.both", nullptr, nullptr, {&left, &right});
    const CClassInfo single("navsys.test.derive.single", nullptr, nullptr, {&left});
    const CClassInfo none("navsys.test.derive.none", nullptr, nullptr, {nullptr});

    EXPECT_EQ(both.getBaseCount(), 2);
    EXPECT_EQ(both.getBase(0), &left);
    EXPECT_EQ(both.getBase(1), &right);
    EXPECT_EQ(both.getBase(2), nullptr);
    EXPECT_EQ(both.getBase(-1), nullptr);
    EXPECT_EQ(single.getBaseCount(), 1);
    EXPECT_EQ(single.getBase(0), &left);
    EXPECT_EQ(none.getBaseCount(), 0);
    EXPECT_EQ(none.getBase(0), nullptr);

    struct Case {
        const CClassInfo* from;
        const CClassInfo* target;
        const CClassInfo* expected;
    };
    // derivesFrom returns the target if it is the class itself or is reached through its bases,
    // and null otherwise. Siblings, an ancestor asked about a descendant, a null target and a
    // class without bases all give null.
    const Case cases[] = {
        {&both, &both, &both},   {&both, &right, &right}, {&both, &left, &left},
        {&both, &root, &root},   {&left, &right, nullptr}, {&root, &left, nullptr},
        {&both, nullptr, nullptr}, {&none, &root, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from->getName()) + " -> " +
                     (c.target ? c.target->getName() : "(null)"));
        EXPECT_EQ(c.from->derivesFrom(c.target), c.expected);
    }
    // isDirectBase looks only at the listed bases, so the grandparent root is not one.
    EXPECT_TRUE(both.isDirectBase(&right));
    EXPECT_FALSE(both.isDirectBase(&root));
    EXPECT_FALSE(both.isDirectBase(nullptr));
}

}  // namespace navsys_test
