#pragma once
// CProfile: the settings profile store. Every settings record (CStruct) lives
// in one chain here; a record is read lazily from its table in "settings.db"
// and all changed records are written by one save, on demand or by the
// autosave thread "AutosaveSettings".
//
// "settings.db": table "Profiles" (id, name, active) and one table per record
// class, named by CStruct::getName, with the columns id, profileID, Field0,
// Field1, ... in the order the record declares its fields. A single record
// has one row per profile, a list one row per element.
//
// States: no id (first run, or no active row) until the first save inserts
// the profile row; the database is open from Init until reset or the end.
// Invariants: a record's changed flags are cleared only after its row was
// written and the transaction committed; the profile's changed flag stays
// set while any record is still changed. Table names pass a name pattern
// before they reach SQL text; every value is a bound parameter.
//
// Lock: m_lock (re-entrant) guards the database and every statement on it,
// the chain of records, the records' ids and flags, and field values. The
// autosave thread only tries it and skips its turn when it is busy. The
// autosave thread is joined before the database closes. Records must not
// outlive their profile.

#include "NSCriticalSection.h"
#include "NSFilePath.h"
#include "NSRefCounter.h"
#include "NSSQLiteDB.h"
#include "NSSingleton.h"
#include "NSString.h"
#include "NSThreadProc.h"

#include <cstdint>
#include <vector>

namespace navsys {

class CStruct;
class CStructList;
class CThread;

// What the autosave thread waits on between two saves. The system clock
// waits on the stop event; tests give a clock they move by hand.
class IAutosaveClock : public CRefCounter {
public:
    // Blocks for one period or until the stop event is set; false when the
    // autosave has been asked to stop.
    virtual bool waitPeriod(CSysEvent& stopEvent, uint32_t periodMs) = 0;
    // Called after the stop event was set, for clocks that do not watch it.
    virtual void interrupt();
};

class CProfile : public TSimpleSingleton<CProfile> {
public:
    class CAutosaveProc;

    CProfile();
    // Stops and joins the autosave thread, then closes the database.
    ~CProfile() override;

    // Opens "settings.db" (relative paths from the application directory)
    // and finds the active profile; only while the profile has no id.
    void Init(const char* path);
    bool isOpen() const;
    // Writes the profile row and every changed record, each step in a
    // transaction of its own. True when nothing is left to write; what
    // failed stays pending for the next save.
    bool save();
    // Above 0: saves every that many seconds (starting the thread or taking
    // the new period at its next wait). 0 or below: stops and joins it.
    void setAutosavePeriod(float seconds);
    // The clock for the autosave thread started next; null: the system's.
    void setAutosaveClock(IAutosaveClock* clock);
    // Stops the autosave, closes and deletes the database file. The values
    // stay in memory; later saves write nothing.
    void reset();

    bool loadStruct(CStruct& record);
    bool loadList(CStructList& list);
    // Writes one changed record in a transaction of its own.
    bool saveStruct(CStruct& record);
    bool rowExists(CStruct& record);
    void registerStruct(CStruct& record);
    void unregisterStruct(CStruct& record);
    void setChanged();
    bool isChanged() const { return m_changed; }

    int64_t getId() const { return m_id; }
    CString getName() const;
    // The name is written at the next save.
    void setName(const CString& name);

    // For owners that run statements of their own: under lock() only.
    CSQLiteDB& database() { return m_SettingsDB; }
    CCriticalSection& lock() { return m_lock; }

private:
    struct SWrite;

    bool saveProfileRow();
    bool saveRecords();
    // Runs the work between BEGIN and COMMIT; on failure logs, rolls back
    // and answers false.
    template <class Work>
    bool inTransaction(const char* what, Work work);
    bool writeStruct(CStruct& record, std::vector<SWrite>& written);
    bool readStruct(CStruct& record);
    bool createTable(CStruct& record);
    bool insertRow(CStruct& record);
    bool updateRow(CStruct& record);
    void dropTable(const char* name);
    bool anyRecordChanged() const;
    void stopAutosave();

    int64_t m_id;
    CString m_name;
    CSQLiteDB m_SettingsDB;
    CStruct* m_records;
    TRefPtr<CAutosaveProc> m_autosave;
    CThread* m_autosaveThread;
    TRefPtr<IAutosaveClock> m_autosaveClock;
    bool m_nameChanged;
    bool m_changed;
    mutable CCriticalSection m_lock;
    CFilePath m_path;
};

}  // namespace navsys
