/*
 * Implements settings records whose typed fields join their record on construction, are read
 * lazily through the profile and mark the field, the record and the profile changed on every
 * assignment. Each record keeps its fields in a singly linked list in construction order, and that
 * order gives each field its column. Getters call ensureLoaded, which asks the profile to read the
 * record while it is still unread, so a failed read is tried again at the next access. A list's
 * records are a run of the profile's chain ending at the record with the tail flag, and
 * insertStruct and moveAfter splice records into that run while keeping the flag on its last
 * record.
 */
#include "NSStruct.h"

#include "NSSQLiteDB.h"
#include "navcore_log.h"

#include <cinttypes>

namespace navsys {

// ---- CStructField ----------------------------------------------------------------

CStructField::CStructField(CStruct& owner) : m_changed(false), m_owner(&owner), m_next(nullptr) {
    // Appended at the end of the owner's list, so the first field constructed becomes Field0, the
    // next Field1, and so on.
    owner.addField(*this);
}

CStructField::~CStructField() { m_owner->removeField(*this); }

CCriticalSection& CStructField::profileLock() const { return m_owner->profile().lock(); }

void CStructField::ensureLoaded() {
    // The getters call this while already holding the same lock, so the same thread takes it a
    // second time here.
    CCriticalSectionLock lock(profileLock());
    if (!m_owner->isLoaded())
        m_owner->load();
}

void CStructField::setChanged() {
    m_changed = true;
    m_owner->setChanged();
}

CIntField::CIntField(CStruct& owner, int32_t value) : CStructField(owner), m_value(value) {}

bool CIntField::bind(CSQLiteRecordset& recordset, int index) const { return recordset.bindInt(index, m_value); }

void CIntField::load(CSQLiteRecordset& recordset, int column) { m_value = recordset.getInt(column); }

int32_t CIntField::get() {
    CCriticalSectionLock lock(profileLock());
    ensureLoaded();
    return m_value;
}

void CIntField::set(int32_t value) {
    CCriticalSectionLock lock(profileLock());
    m_value = value;
    setChanged();
}

CRealField::CRealField(CStruct& owner, double value) : CStructField(owner), m_value(value) {}

bool CRealField::bind(CSQLiteRecordset& recordset, int index) const {
    return recordset.bindDouble(index, m_value);
}

void CRealField::load(CSQLiteRecordset& recordset, int column) { m_value = recordset.getDouble(column); }

float CRealField::get() {
    CCriticalSectionLock lock(profileLock());
    ensureLoaded();
    return static_cast<float>(m_value);
}

void CRealField::set(double value) {
    CCriticalSectionLock lock(profileLock());
    m_value = value;
    setChanged();
}

CTextField::CTextField(CStruct& owner, const char* value) : CStructField(owner), m_value(value) {}

bool CTextField::bind(CSQLiteRecordset& recordset, int index) const {
    return recordset.bindText(index, m_value.c_str());
}

void CTextField::load(CSQLiteRecordset& recordset, int column) { m_value = recordset.getString(column); }

// A CString's count is not interlocked, so the field never shares its text
// with the strings of the threads that read or assign it.
CString CTextField::get() {
    CCriticalSectionLock lock(profileLock());
    ensureLoaded();
    return CString(m_value.c_str());
}

void CTextField::set(const CString& value) {
    CCriticalSectionLock lock(profileLock());
    // As in get, the text is rebuilt from its characters, so the field shares no buffer with the
    // caller's string.
    m_value = CString(value.c_str());
    setChanged();
}

// ---- CStruct ---------------------------------------------------------------------

CStruct::CStruct(CProfile& profile)
    : m_id(0),
      m_firstField(nullptr),
      m_next(nullptr),
      m_tail(false),
      m_changed(false),
      m_loaded(false),
      m_profile(&profile) {
    profile.registerStruct(*this);
}

CStruct::~CStruct() { m_profile->unregisterStruct(*this); }

bool CStruct::load() { return m_profile->loadStruct(*this); }

bool CStruct::save() { return m_profile->saveStruct(*this); }

bool CStruct::isStored() {
    CCriticalSectionLock lock(m_profile->lock());
    if (!m_loaded)
        load();
    // A read that did not succeed does not settle the question: the profile is also asked whether
    // a row with this record's id exists.
    return m_loaded || m_profile->rowExists(*this);
}

void CStruct::setChanged() {
    m_changed = true;
    m_profile->setChanged();
}

int CStruct::fieldCount() const {
    int count = 0;
    for (const CStructField* field = m_firstField; field; field = field->m_next)
        ++count;
    return count;
}

void CStruct::addField(CStructField& field) {
    CCriticalSectionLock lock(m_profile->lock());
    // Walking the address of each link lets one store serve both an empty list and its tail; a
    // field already in the list returns here, so it is never linked twice.
    CStructField** link = &m_firstField;
    while (*link) {
        if (*link == &field)
            return;
        link = &(*link)->m_next;
    }
    *link = &field;
}

void CStruct::removeField(CStructField& field) {
    CCriticalSectionLock lock(m_profile->lock());
    // A field that is not in the list is left as it is; an unlinked field gets a null next, so no
    // stale link remains.
    for (CStructField** link = &m_firstField; *link; link = &(*link)->m_next) {
        if (*link == &field) {
            *link = field.m_next;
            field.m_next = nullptr;
            return;
        }
    }
}

void CStruct::clearChanged() {
    for (CStructField* field = m_firstField; field; field = field->m_next)
        field->m_changed = false;
    m_changed = false;
}

// ---- CStructList -----------------------------------------------------------------

CStructList::CStructList(CProfile& profile) : m_first(nullptr), m_count(0), m_profile(&profile) {}

CStructList::~CStructList() {
    CStruct* record = m_first;
    while (record) {
        // getNext returns null after the tail record, so only this list's own run is deleted.
        CStruct* next = record->getNext();
        delete record;
        record = next;
    }
}

void CStructList::load() {
    CCriticalSectionLock lock(m_profile->lock());
    // Read only while the list is empty, so records already added by insertStruct are never
    // replaced by a read.
    if (!m_first)
        m_profile->loadList(*this);
}

CStruct* CStructList::addStruct() {
    se_log_info("CStructList::addStruct()");
    // m_count - 1 is the last index; on an empty list it is -1, which insertStruct handles in its
    // first branch.
    return insertStruct(m_count - 1);
}

CStruct* CStructList::insertStruct(int index) {
    se_log_info("CStructList::insertStruct(%d)", index);
    CCriticalSectionLock lock(m_profile->lock());
    if (!m_first) {
        se_log_info("CStructList::insertStruct() 2");
        // Not marked read: its first field access reads the table like a
        // single record.
        m_first = createStruct(0);
        m_first->m_tail = true;
        m_count = 1;
        m_profile->setChanged();
        se_log_info("CStructList::insertStruct() 2 returning %08" PRIxPTR, reinterpret_cast<uintptr_t>(m_first));
        return m_first;
    }
    se_log_info("CStructList::insertStruct() 1");
    if (index < 0 || index >= m_count)
        index = m_count - 1;
    CStruct* after = getAt(index);
    CStruct* record = createStruct(index);
    // Undoes the constructor's registration at the end of the chain, so the record is linked only
    // by the splice below.
    m_profile->unregisterStruct(*record);
    record->m_next = after->m_next;
    after->m_next = record;
    // Example: with run A, B(tail), inserting at 1 puts N after B; N takes B's next and tail flag,
    // giving A, B, N(tail).
    record->m_tail = after->m_tail;
    after->m_tail = false;
    ++m_count;
    // Marked read because a new record has no row yet, so no field access tries to read one.
    record->m_loaded = true;
    m_profile->setChanged();
    se_log_info("CStructList::insertStruct() 1 returning %08" PRIxPTR, reinterpret_cast<uintptr_t>(record));
    return record;
}

CStruct* CStructList::getAt(int index) const {
    if (index < 0 || index >= m_count)
        return nullptr;
    CStruct* record = m_first;
    for (int i = 0; i < index && record; ++i)
        record = record->getNext();
    return record;
}

void CStructList::moveAfter(CStruct* a, CStruct* b) {
    CCriticalSectionLock lock(m_profile->lock());
    // Nothing moves when a is the tail (its next is outside the list), when a has no next, or when
    // the record to move is b itself.
    if (!a || !b || a->m_tail || !a->m_next || a->m_next == b)
        return;
    CStruct* moved = a->m_next;
    a->m_next = moved->m_next;
    // Example: with run A, B, C(tail), moveAfter(A, C) gives A, C, B(tail): A takes B's flag and B
    // takes C's flag.
    a->m_tail = moved->m_tail;
    moved->m_next = b->m_next;
    b->m_next = moved;
    moved->m_tail = b->m_tail;
    b->m_tail = false;
}

}  // namespace navsys
