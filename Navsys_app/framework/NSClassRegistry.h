#pragma once
// Class records and the process-wide registry of dotted class names.
//
// Invariants of a CClassRegistry:
// - entries are sorted by name in descending byte order (strcmp), index 0
//   holds the greatest name; each name is held at most once;
// - of two records with one name the registry holds the one of lower rank;
//   at equal rank the one whose C++ class name is smaller byte-wise. The
//   outcome therefore never depends on link or static-initialisation order.
// The process-wide registry exists from the first registration to the
// removal of its last record. It is written only during static
// initialisation and at exit (one thread), and only read in between, so it
// has no lock.

#include <cstdint>
#include <initializer_list>

namespace navsys {

class CObject;

class CClassInfo {
public:
    using CreateFn = CObject* (*)();
    using DestroyFn = void (*)(CObject*);

    // Registers the record. create and destroy are both null for an abstract
    // class. rank orders records that share a name (lower wins); typeName is
    // the C++ class name that breaks ties of equal rank.
    CClassInfo(const char* name, CreateFn create, DestroyFn destroy, const CClassInfo* base,
               int rank = 0, const char* typeName = "");
    // Several bases; unused by the application's classes but kept for the
    // record layout's sake.
    CClassInfo(const char* name, CreateFn create, DestroyFn destroy,
               std::initializer_list<const CClassInfo*> bases, int rank = 0,
               const char* typeName = "");
    ~CClassInfo();
    CClassInfo(const CClassInfo&) = delete;
    CClassInfo& operator=(const CClassInfo&) = delete;
    CClassInfo(CClassInfo&&) = delete;
    CClassInfo& operator=(CClassInfo&&) = delete;

    const char* getName() const { return name_; }
    const char* getTypeName() const { return typeName_; }
    int getRank() const { return rank_; }
    bool isAbstract() const { return create_ == nullptr; }
    int getBaseCount() const { return baseCount_; }
    // Null for an index outside 0..count-1.
    const CClassInfo* getBase(int index) const;

    // A new instance (count 0), or null for an abstract class.
    CObject* create() const;
    // Destroys the object through the destroy function, else through its
    // virtual destructor; nothing for null.
    void destroyInstance(CObject* object) const;

    // Depth-first search of target among this record and its bases (last
    // base first): target when found, else null (also for a null target).
    const CClassInfo* derivesFrom(const CClassInfo* target) const;
    bool isDirectBase(const CClassInfo* base) const;

    // True when this record should hold its name against other.
    bool outranks(const CClassInfo& other) const;

private:
    const char* name_;
    CreateFn create_;
    DestroyFn destroy_;
    const CClassInfo* base_;        // the single base (count 0 or 1)
    const CClassInfo** baseArray_;  // owned, only when count > 1
    std::int32_t baseCount_;
    std::int32_t rank_;
    const char* typeName_;
};

class CClassRegistry {
public:
    CClassRegistry() = default;
    ~CClassRegistry();
    CClassRegistry(const CClassRegistry&) = delete;
    CClassRegistry& operator=(const CClassRegistry&) = delete;
    CClassRegistry(CClassRegistry&&) = delete;
    CClassRegistry& operator=(CClassRegistry&&) = delete;

    // Enters the record unless its name is held by a record that outranks it;
    // a record it outranks is replaced. True when the record is now held.
    bool add(const CClassInfo* info);
    // Removes the record when it is the one held under its name.
    void remove(const CClassInfo* info);
    const CClassInfo* find(const char* name) const;
    int count() const { return count_; }
    const CClassInfo* at(int index) const;
    bool isEmpty() const { return count_ == 0; }

    // The process-wide registry, null before the first registration and after
    // the last record left.
    static const CClassRegistry* instance();
    static void enter(const CClassInfo* info);
    static void leave(const CClassInfo* info);

private:
    // Index of name, or the insertion index that keeps descending order.
    int findIndex(const char* name, bool& found) const;
    // Grows the array by 16 entries when it is full.
    void insertAt(int index, const CClassInfo* info);
    void removeAt(int index);

    const CClassInfo** entries_ = nullptr;
    int count_ = 0;
    int capacity_ = 0;
};

// The record held under name; null for null or an unregistered name.
const CClassInfo* findClassInfo(const char* name);
// A new object (count 0) of the class held under name; null when the name is
// unknown or abstract.
CObject* BuildByName(const char* name);
// Does nothing; naming a record here links its registration into the program.
void touchClassInfo(const CClassInfo* info);

}  // namespace navsys
