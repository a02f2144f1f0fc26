#include "NSClassEnumerator.h"

#include "NSNodePool.h"

namespace navsys {

struct CClassEnumerator::Node {
    const CClassInfo* record = nullptr;
    Node* next = nullptr;
    Node* poolLink = nullptr;

    void clear()
    {
        record = nullptr;
        next = nullptr;
    }
};

namespace {

// Made on first use and never destroyed, so an enumerator that is a global of
// another file may return its nodes during exit.
TNodePool<CClassEnumerator::Node, 10>& enumeratorNodes()
{
    static auto* pool = new TNodePool<CClassEnumerator::Node, 10>;
    return *pool;
}

}  // namespace

CClassEnumerator::CClassEnumerator(const CClassInfo* base, bool creatableOnly,
                                   bool allDescendants)
    : head_(nullptr), cursor_(nullptr)
{
    const CClassRegistry* registry = CClassRegistry::instance();
    if (!base || !registry)
        return;
    // Ascending names pushed at the head leave the greatest name first.
    for (int i = registry->count() - 1; i >= 0; --i) {
        const CClassInfo* record = registry->at(i);
        if (!qualifies(record, base, creatableOnly, allDescendants))
            continue;
        Node* node = enumeratorNodes().allocate();
        node->record = record;
        node->next = head_;
        head_ = node;
    }
    cursor_ = head_;
}

CClassEnumerator::~CClassEnumerator()
{
    while (head_) {
        Node* node = head_;
        head_ = node->next;
        enumeratorNodes().free(node);
    }
}

bool CClassEnumerator::qualifies(const CClassInfo* record, const CClassInfo* base,
                                 bool creatableOnly, bool allDescendants)
{
    if (creatableOnly && record->isAbstract())
        return false;
    if (allDescendants)
        return record != base && record->derivesFrom(base) != nullptr;
    return record->isDirectBase(base);
}

const CClassInfo* CClassEnumerator::current() const
{
    return cursor_ ? cursor_->record : nullptr;
}

void CClassEnumerator::next()
{
    if (cursor_)
        cursor_ = cursor_->next;
}

}  // namespace navsys
