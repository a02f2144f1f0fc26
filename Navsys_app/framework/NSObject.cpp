/*
 * Defines the root record of the class registry; every derived castTo chain ends here, answering
 * only for CObject itself.
 */
#include "NSObject.h"

namespace navsys {

const CClassInfo CObject::s_classInfo("navsys.object", nullptr, nullptr, nullptr, 0,
                                      "navsys::CObject");

const CClassInfo* CObject::getClassInfo() const
{
    return &s_classInfo;
}

void* CObject::castTo(const CClassInfo* info)
{
    return info == &s_classInfo ? this : nullptr;
}

bool CObject::isKindOf(const CClassInfo* info) const
{
    // A null record is a kind of nothing; otherwise castTo answers along the registered base
    // chain.
    return info && const_cast<CObject*>(this)->castTo(info) != nullptr;
}

bool CObject::isKindOf(const char* name) const
{
    return isKindOf(findClassInfo(name));
}

bool CObject::isA(const CClassInfo* info) const
{
    // isA compares only the most derived record, so a base's record fails here while isKindOf
    // accepts it.
    return info && getClassInfo() == info;
}

bool CObject::isA(const char* name) const
{
    return isA(findClassInfo(name));
}

bool CObject::isSameClass(const CObject* other) const
{
    return other && other->getClassInfo() == getClassInfo();
}

const char* CObject::getClassName() const
{
    return getClassInfo()->getName();
}

void CObject::destroy()
{
    getClassInfo()->destroyInstance(this);
}

}  // namespace navsys
