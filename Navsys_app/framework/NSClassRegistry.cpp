/*
 * Builds class records that register themselves by name in one process-wide registry as they are
 * constructed, and unregister when destroyed. The registry is a sorted array of record pointers,
 * searched by binary search on strcmp in descending order. Each name keeps only one record, chosen
 * by outranks. enter creates the registry on first use, and leave deletes it when the last record
 * leaves. Lookups by name feed findClassInfo and BuildByName.
 */
#include "NSClassRegistry.h"

#include "NSObject.h"

#include <algorithm>
#include <cstring>

namespace navsys {

namespace {

// Constant-initialised, so records of any translation unit may register
// before or after this file's own initialisers run.
CClassRegistry* g_registry = nullptr;

}  // namespace

CClassInfo::CClassInfo(const char* name, CreateFn create, DestroyFn destroy,
                       const CClassInfo* base, int rank, const char* typeName)
    : name_(name),
      create_(create),
      destroy_(destroy),
      base_(base),
      baseArray_(nullptr),
      baseCount_(base ? 1 : 0),
      rank_(rank),
      typeName_(typeName ? typeName : "")
{
    CClassRegistry::enter(this);
}

CClassInfo::CClassInfo(const char* name, CreateFn create, DestroyFn destroy,
                       std::initializer_list<const CClassInfo*> bases, int rank,
                       const char* typeName)
    : name_(name),
      create_(create),
      destroy_(destroy),
      base_(nullptr),
      baseArray_(nullptr),
      baseCount_(0),
      rank_(rank),
      typeName_(typeName ? typeName : "")
{
    // Two or more bases go in an owned array. A single base is stored inline, and a single null
    // base leaves the count at 0.
    if (bases.size() > 1) {
        baseArray_ = new const CClassInfo*[bases.size()];
        std::copy(bases.begin(), bases.end(), baseArray_);
        baseCount_ = static_cast<std::int32_t>(bases.size());
    } else if (bases.size() == 1 && *bases.begin()) {
        base_ = *bases.begin();
        baseCount_ = 1;
    }
    CClassRegistry::enter(this);
}

CClassInfo::~CClassInfo()
{
    delete[] baseArray_;
    CClassRegistry::leave(this);
}

const CClassInfo* CClassInfo::getBase(int index) const
{
    if (index < 0 || index >= baseCount_)
        return nullptr;
    // The same storage rule as the constructor: the array holds the bases only when there are more
    // than one.
    return baseCount_ > 1 ? baseArray_[index] : base_;
}

CObject* CClassInfo::create() const
{
    return create_ ? create_() : nullptr;
}

void CClassInfo::destroyInstance(CObject* object) const
{
    if (!object)
        return;
    // Without a destroy function, the object is deleted through its CRefCounter base.
    if (destroy_)
        destroy_(object);
    else
        delete static_cast<CRefCounter*>(object);
}

const CClassInfo* CClassInfo::derivesFrom(const CClassInfo* target) const
{
    if (!target)
        return nullptr;
    if (this == target)
        return target;
    // Bases are searched last first, depth-first. A null base is skipped instead of being
    // followed.
    for (int i = baseCount_ - 1; i >= 0; --i) {
        const CClassInfo* base = getBase(i);
        if (const CClassInfo* found = base ? base->derivesFrom(target) : nullptr)
            return found;
    }
    return nullptr;
}

bool CClassInfo::isDirectBase(const CClassInfo* base) const
{
    if (!base)
        return false;
    for (int i = 0; i < baseCount_; ++i)
        if (getBase(i) == base)
            return true;
    return false;
}

bool CClassInfo::outranks(const CClassInfo& other) const
{
    // Lower rank wins; at equal rank the smaller C++ type name wins, e.g. rank 1 beats rank 2, and
    // "A" beats "B".
    if (rank_ != other.rank_)
        return rank_ < other.rank_;
    return std::strcmp(typeName_, other.typeName_) < 0;
}

int CClassRegistry::findIndex(const char* name, bool& found) const
{
    int lo = 0;
    int hi = count() - 1;
    found = false;
    while (hi >= lo) {
        const int mid = lo + (hi - lo) / 2;
        const int c = std::strcmp(entries_[mid]->getName(), name);
        // The order is descending, so a greater entry sends the search right. Example: for entries
        // z, m, a and the name n, the search ends with lo = 1, and inserting there gives z, n, m,
        // a.
        if (c > 0) {
            lo = mid + 1;
        } else if (c < 0) {
            hi = mid - 1;
        } else {
            found = true;
            return mid;
        }
    }
    return lo;
}

CClassRegistry::~CClassRegistry()
{
    delete[] entries_;
}

void CClassRegistry::insertAt(int index, const CClassInfo* info)
{
    if (count_ == capacity_) {
        const CClassInfo** grown = new const CClassInfo*[capacity_ + 16];
        std::copy(entries_, entries_ + count_, grown);
        delete[] entries_;
        entries_ = grown;
        capacity_ += 16;
    }
    // Shifts the tail up by one from the back, so no entry is overwritten before it has moved.
    std::copy_backward(entries_ + index, entries_ + count_, entries_ + count_ + 1);
    entries_[index] = info;
    ++count_;
}

void CClassRegistry::removeAt(int index)
{
    std::copy(entries_ + index + 1, entries_ + count_, entries_ + index);
    --count_;
}

bool CClassRegistry::add(const CClassInfo* info)
{
    if (!info || !info->getName())
        return false;
    bool found = false;
    const int index = findIndex(info->getName(), found);
    if (!found) {
        insertAt(index, info);
        return true;
    }
    // Registering the same record again changes nothing and counts as held.
    if (entries_[index] == info)
        return true;
    // A record that does not outrank the holder is rejected, and the holder stays.
    if (!info->outranks(*entries_[index]))
        return false;
    entries_[index] = info;
    return true;
}

void CClassRegistry::remove(const CClassInfo* info)
{
    if (!info || !info->getName())
        return;
    bool found = false;
    const int index = findIndex(info->getName(), found);
    // A record that lost its name to another leaves that other's entry alone.
    if (found && entries_[index] == info)
        removeAt(index);
}

const CClassInfo* CClassRegistry::find(const char* name) const
{
    if (!name)
        return nullptr;
    bool found = false;
    const int index = findIndex(name, found);
    return found ? entries_[index] : nullptr;
}

const CClassInfo* CClassRegistry::at(int index) const
{
    if (index < 0 || index >= count())
        return nullptr;
    return entries_[index];
}

const CClassRegistry* CClassRegistry::instance()
{
    return g_registry;
}

void CClassRegistry::enter(const CClassInfo* info)
{
    if (!g_registry)
        g_registry = new CClassRegistry;
    g_registry->add(info);
}

void CClassRegistry::leave(const CClassInfo* info)
{
    if (!g_registry)
        return;
    g_registry->remove(info);
    // The registry is deleted as soon as it is empty; a later registration builds a new one.
    if (g_registry->isEmpty()) {
        delete g_registry;
        g_registry = nullptr;
    }
}

const CClassInfo* findClassInfo(const char* name)
{
    return g_registry ? g_registry->find(name) : nullptr;
}

CObject* BuildByName(const char* name)
{
    const CClassInfo* info = findClassInfo(name);
    return info ? info->create() : nullptr;
}

// The body is empty on purpose; the call only needs to reference its argument.
void touchClassInfo(const CClassInfo*) {}

}  // namespace navsys
