/*
 * Checks that CClassEnumerator walks the classes registered below a base class in descending name
 * order. It can skip abstract classes, and it can list either only direct subclasses or every
 * descendant. A small hierarchy of two abstract and four creatable classes is registered for it.
 * The listed helper drains one enumerator into a name list, and each case compares that list with
 * the expected names. A base with no subclasses, or a null base, gives an enumerator that is
 * invalid from the start.
 */
#include "NSClassEnumerator.h"

#include "NSObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace navsys_test {

using navsys::CClassEnumerator;
using navsys::CClassInfo;
using navsys::CObject;

// base (abstract)
//   mid (abstract)
//     a
//   b
//     leaf
//   c
class CEnumBase : public CObject {
    NS_DECLARE_CLASS(CEnumBase)
};
class CEnumMid : public CEnumBase {
    NS_DECLARE_CLASS(CEnumMid)
};
class CEnumA : public CEnumMid {
    NS_DECLARE_CLASS(CEnumA)
};
class CEnumB : public CEnumBase {
    NS_DECLARE_CLASS(CEnumB)
};
class CEnumLeaf : public CEnumB {
    NS_DECLARE_CLASS(CEnumLeaf)
};
class CEnumC : public CEnumBase {
    NS_DECLARE_CLASS(CEnumC)
};

NS_IMPLEMENT_ABSTRACT_CLASS(CEnumBase, "navsys.test.enum", CObject)
NS_IMPLEMENT_ABSTRACT_CLASS(CEnumMid, "navsys.test.enum.mid", CEnumBase)
NS_IMPLEMENT_CLASS(CEnumA, "navsys.test.enum.mid.a", CEnumMid)
NS_IMPLEMENT_CLASS(CEnumB, "navsys.test.enum.b", CEnumBase)
NS_IMPLEMENT_CLASS(CEnumLeaf, "navsys.test.enum.b.leaf", CEnumB)
NS_IMPLEMENT_CLASS(CEnumC, "navsys.test.enum.c", CEnumBase)

std::vector<std::string> listed(const CClassInfo* base, bool creatableOnly, bool allDescendants)
{
    std::vector<std::string> names;
    // Follows the enumerator's protocol: current is read only while isValid holds, and next moves
    // on.
    for (CClassEnumerator e(base, creatableOnly, allDescendants); e.isValid(); e.next())
        names.push_back(e.current()->getName());
    return names;
}

TEST(ClassEnumerator, ListsTheRegisteredSubclassesGreatestNameFirst)
{
    using Names = std::vector<std::string>;
    struct Case {
        bool creatableOnly;
        bool allDescendants;
        Names names;
    };
    // With creatableOnly set, the abstract mid drops out. With allDescendants off, only the direct
    // subclasses mid, b and c are candidates, so true,false leaves c then b.
    const Case cases[] = {
        {true, true, {"navsys.test.enum.mid.a", "navsys.test.enum.c", "navsys.test.enum.b.leaf", "navsys.test.enum.b"}},
        {true, false, {"navsys.test.enum.c", "navsys.test.enum.b"}},
        {false, true,
         {"navsys.test.enum.mid.a", "navsys.test.enum.mid", "navsys.test.enum.c", "navsys.test.enum.b.leaf",
          "navsys.test.enum.b"}},
        {false, false, {"navsys.test.enum.mid", "navsys.test.enum.c", "navsys.test.enum.b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(listed(CEnumBase::classInfo(), c.creatableOnly, c.allDescendants), c.names)
            << c.creatableOnly << c.allDescendants;
    // Mid's only subclass is a, and a is creatable, so it is the single result.
    EXPECT_EQ(listed(CEnumMid::classInfo(), true, false), (Names{"navsys.test.enum.mid.a"}));
}

TEST(ClassEnumerator, AClassWithoutSubclassesOrNoClassListsNothing)
{
    // Both bases give an enumerator that stays invalid, reports no current class and accepts next
    // without effect.
    for (const CClassInfo* base : {CEnumLeaf::classInfo(), static_cast<const CClassInfo*>(nullptr)}) {
        CClassEnumerator e(base, false, true);
        EXPECT_FALSE(e.isValid());
        EXPECT_EQ(e.current(), nullptr);
        e.next();
        EXPECT_FALSE(e.isValid());
    }
}

}  // namespace navsys_test
