#pragma once
// Lists the registered classes below a class record.
//
// The list is built once, at construction, from the process-wide registry
// (which does not change while the program runs) and yields the records in
// the registry's order: the greatest name first. The base record itself is
// never listed. An enumerator is used by one thread; its nodes come from a
// locked process-wide pool.

#include "NSClassRegistry.h"

namespace navsys {

class CClassEnumerator {
public:
    // creatableOnly: skip abstract classes. allDescendants: every class that
    // derives from base at any depth; otherwise only the classes that name
    // base as one of their own bases.
    CClassEnumerator(const CClassInfo* base, bool creatableOnly, bool allDescendants);
    ~CClassEnumerator();
    CClassEnumerator(const CClassEnumerator&) = delete;
    CClassEnumerator& operator=(const CClassEnumerator&) = delete;
    CClassEnumerator(CClassEnumerator&&) = delete;
    CClassEnumerator& operator=(CClassEnumerator&&) = delete;

    // True while the cursor is on a record.
    bool isValid() const { return cursor_ != nullptr; }
    // The record at the cursor; null at the end.
    const CClassInfo* current() const;
    void next();

    struct Node;

private:
    static bool qualifies(const CClassInfo* record, const CClassInfo* base, bool creatableOnly,
                          bool allDescendants);

    Node* head_;
    Node* cursor_;
};

}  // namespace navsys
