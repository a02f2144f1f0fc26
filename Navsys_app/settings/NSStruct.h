#pragma once
// Settings records: CStruct is one row of the table named by getName, its
// typed fields (CIntField, CRealField, CTextField) are the columns Field0,
// Field1, ... in the order the record constructs them. CStructList is a list
// of records of one class, one row each; TStructList<T> types it.
//
// A record is read from its profile (CProfile) at the first access to one of
// its fields, and read again at each access until a read succeeds. Every
// assignment marks the field, the record and the profile changed; the next
// save writes the record (an update writes only the changed fields).
// Field values are read and written under the profile's lock, so a save on
// the autosave thread never sees a value half replaced.
//
// The records of a list are a contiguous run of the profile's chain, from
// the list's first record up to the one whose tail flag is set.

#include "NSProfile.h"
#include "NSString.h"

#include <cstdint>

namespace navsys {

class CSQLiteRecordset;
class CStruct;

class CStructField {
public:
    // Kind codes, also the column types "INTEGER(8)", "REAL", "BLOB", "TEXT".
    static constexpr int kindInt = 0;
    static constexpr int kindReal = 1;
    static constexpr int kindBlob = 2;
    static constexpr int kindText = 3;

    // Appends the field to its owner's field list.
    explicit CStructField(CStruct& owner);
    virtual ~CStructField();
    CStructField(const CStructField&) = delete;
    CStructField& operator=(const CStructField&) = delete;
    CStructField(CStructField&&) = delete;
    CStructField& operator=(CStructField&&) = delete;

    virtual int typeCode() const = 0;
    // Binds the value to the 1-based parameter.
    virtual bool bind(CSQLiteRecordset& recordset, int index) const = 0;
    // Takes the value from the 0-based column of the current row.
    virtual void load(CSQLiteRecordset& recordset, int column) = 0;

    bool isChanged() const { return m_changed; }
    // Reads the owner record when it has not been read.
    void ensureLoaded();
    // Marks the field, its record and the profile changed.
    void setChanged();
    CStruct& owner() const { return *m_owner; }
    CStructField* next() const { return m_next; }

protected:
    CCriticalSection& profileLock() const;

private:
    friend class CStruct;

    bool m_changed;
    CStruct* m_owner;
    CStructField* m_next;
};

class CIntField : public CStructField {
public:
    CIntField(CStruct& owner, int32_t value);
    int typeCode() const override { return kindInt; }
    bool bind(CSQLiteRecordset& recordset, int index) const override;
    void load(CSQLiteRecordset& recordset, int column) override;
    int32_t get();
    void set(int32_t value);

private:
    int32_t m_value;
};

// Stored as a double; read as a float.
class CRealField : public CStructField {
public:
    CRealField(CStruct& owner, double value);
    int typeCode() const override { return kindReal; }
    bool bind(CSQLiteRecordset& recordset, int index) const override;
    void load(CSQLiteRecordset& recordset, int column) override;
    float get();
    void set(double value);

private:
    double m_value;
};

class CTextField : public CStructField {
public:
    explicit CTextField(CStruct& owner, const char* value = nullptr);
    int typeCode() const override { return kindText; }
    bool bind(CSQLiteRecordset& recordset, int index) const override;
    void load(CSQLiteRecordset& recordset, int column) override;
    CString get();
    void set(const CString& value);

private:
    CString m_value;
};

class CStruct {
public:
    // Registers the record at the end of the profile's chain, unread,
    // unchanged, without a row id.
    explicit CStruct(CProfile& profile = CProfile::instance());
    virtual ~CStruct();
    CStruct(const CStruct&) = delete;
    CStruct& operator=(const CStruct&) = delete;
    CStruct(CStruct&&) = delete;
    CStruct& operator=(CStruct&&) = delete;

    // The table name: a constant of each record class.
    virtual const char* getName() const = 0;

    bool load();
    bool save();
    // Reads the record when it has not been read; true when it was read or
    // a row with its id exists.
    bool isStored();
    bool isChanged() const { return m_changed; }
    bool isLoaded() const { return m_loaded; }
    // The next record of the same list; null after a list's tail record.
    CStruct* getNext() const { return m_tail ? nullptr : m_next; }
    int64_t getId() const { return m_id; }
    void setChanged();

    CProfile& profile() const { return *m_profile; }
    CStructField* firstField() const { return m_firstField; }
    int fieldCount() const;

private:
    friend class CProfile;
    friend class CStructField;
    friend class CStructList;

    void addField(CStructField& field);
    void removeField(CStructField& field);
    // After a committed write: the record and all its fields.
    void clearChanged();

    int64_t m_id;
    CStructField* m_firstField;
    CStruct* m_next;
    bool m_tail;
    bool m_changed;
    bool m_loaded;
    CProfile* m_profile;
};

class CStructList {
public:
    explicit CStructList(CProfile& profile = CProfile::instance());
    // Deletes every record of the list.
    virtual ~CStructList();
    CStructList(const CStructList&) = delete;
    CStructList& operator=(const CStructList&) = delete;
    CStructList(CStructList&&) = delete;
    CStructList& operator=(CStructList&&) = delete;

    // Result column for " ORDER BY %d" when the list is read; -1: unordered.
    virtual int sortColumn() const { return -1; }
    virtual CStruct* createStruct(int index) = 0;

    // Reads the list when it has no records yet.
    void load();
    CStruct* addStruct();
    // Inserts a new record after the one at index (index out of range: after
    // the last one); the new record is written once a field is assigned.
    CStruct* insertStruct(int index);
    // Null for an index outside 0..count-1.
    CStruct* getAt(int index) const;
    // Moves the record after a to the place after b.
    void moveAfter(CStruct* a, CStruct* b);
    int getCount() const { return m_count; }
    CStruct* first() const { return m_first; }
    CProfile& profile() const { return *m_profile; }

private:
    friend class CProfile;

    CStruct* m_first;
    int m_count;
    CProfile* m_profile;
};

template <class T>
class TStructList : public CStructList {
public:
    using CStructList::CStructList;

    CStruct* createStruct(int) override { return new T(profile()); }
    T* addStruct() { return static_cast<T*>(CStructList::addStruct()); }
    T* insertStruct(int index) { return static_cast<T*>(CStructList::insertStruct(index)); }
    T* getAt(int index) const { return static_cast<T*>(CStructList::getAt(index)); }
    T* first() const { return static_cast<T*>(CStructList::first()); }
};

}  // namespace navsys
