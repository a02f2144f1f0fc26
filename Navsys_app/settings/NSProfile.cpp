/*
 * Persists registered CStruct records in an SQLite settings database under one active row of the
 * "Profiles" table. Init opens the file and adopts the active profile id. Each record type gets a
 * table named by getName, holding id, profileID and columns Field0 onwards in field order. save
 * first writes the profile row, so a new profile gets an id, and then every changed record, each
 * group in its own transaction, restoring row ids on rollback. loadStruct and loadList read rows
 * back and drop a table whose layout no longer fits. An optional thread calls save periodically,
 * and m_lock serialises all of this, taken again by nested calls.
 */
#include "NSProfile.h"

#include "NSFileSystem.h"
#include "NSStruct.h"
#include "NSThread.h"
#include "navcore_log.h"

#include <atomic>
#include <exception>
#include <string>

namespace navsys {

namespace {

// Timeout passed to CThread::Destroy when autosave is stopped.
constexpr uint32_t waitForever = 0xFFFFFFFFu;
constexpr std::size_t longestTableName = 64;

// Both arrays are indexed by a field's typeCode (0 integer, 1 real, 2 blob, 3 text). The first
// gives the column type for CREATE TABLE, and the second gives the sqlite3 storage class
// layoutMatches expects; for example, typeCode 2 needs SQLITE_BLOB (4).
const char* const columnTypes[] = {"INTEGER(8)", "REAL", "BLOB", "TEXT"};
// sqlite3 storage classes that each field kind must find in its column.
const int columnClasses[] = {1, 2, 4, 3};

// Table names come from the record classes; they reach SQL text only when
// they are plain identifiers.
bool isTableName(const char* name) {
    if (!name || !*name)
        return false;
    std::size_t length = 0;
    for (const char* c = name; *c; ++c, ++length) {
        const bool letter = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || *c == '_';
        const bool digit = *c >= '0' && *c <= '9';
        // A digit is accepted only after the first character, so "a2" passes while "2a" and "a-b"
        // fail.
        if (!letter && !(digit && c != name))
            return false;
    }
    // Names longer than 64 characters are refused even if every character is allowed.
    return length <= longestTableName;
}

// Column name for a field position: 0 gives "Field0" and 18 gives "Field18".
std::string fieldColumn(int position) { return "Field" + std::to_string(position); }

class CSystemAutosaveClock : public IAutosaveClock {
public:
    // Returns the negation of the wait result. A wait that reports the stop event ends the
    // autosave loop, and a timed-out period lets it save.
    bool waitPeriod(CSysEvent& stopEvent, uint32_t periodMs) override { return !stopEvent.wait(periodMs); }
};

}  // namespace

// Does nothing by default. stop calls it so a clock that does not watch the stop event can still
// be woken.
void IAutosaveClock::interrupt() {}

// The body of "AutosaveSettings": waits one period, then saves when the
// profile lock is free; a busy lock skips the period.
class CProfile::CAutosaveProc : public CThreadProc {
public:
    CAutosaveProc(CProfile& profile, uint32_t periodMs, IAutosaveClock& clock)
        : m_profile(profile), m_period(periodMs), m_clock(&clock), m_stopEvent(CSysEvent::create(false, false)) {}

    int run() override {
        // m_period is re-read for each wait, so setPeriod takes effect from the next period.
        while (m_clock->waitPeriod(*m_stopEvent, m_period.load())) {
            // Only tries the lock, so this thread never blocks on m_lock and always gets back to
            // the stop check.
            CCriticalSectionTryLock lock(m_profile.lock());
            if (lock.locked())
                m_profile.save();
        }
        return 0;
    }

    void stop() override {
        // Signals the event the system clock waits on, then interrupts the clock, so either kind
        // of clock ends its current wait.
        m_stopEvent->set();
        m_clock->interrupt();
    }

    void setPeriod(uint32_t periodMs) { m_period.store(periodMs); }

private:
    CProfile& m_profile;
    std::atomic<uint32_t> m_period;
    // Holds its own reference to the clock, so a later setAutosaveClock does not swap the clock
    // under a running thread.
    TRefPtr<IAutosaveClock> m_clock;
    TRefPtr<CSysEvent> m_stopEvent;
};

// A record written in the open transaction, and its id before the write.
struct CProfile::SWrite {
    CStruct* record;
    // Restored into record->m_id on rollback, because insertRow assigns a new id inside the
    // transaction.
    int64_t previousId;
};

// Starts with no profile id, no records and the system clock. No thread runs until
// setAutosavePeriod is called with a positive period.
CProfile::CProfile()
    : m_id(0),
      m_records(nullptr),
      m_autosaveThread(nullptr),
      m_autosaveClock(new CSystemAutosaveClock),
      m_nameChanged(false),
      m_changed(false) {}

CProfile::~CProfile() {
    // Stopping first means the thread cannot save into a database that is being closed.
    stopAutosave();
    CCriticalSectionLock lock(m_lock);
    m_SettingsDB.close();
}

void CProfile::Init(const char* path) {
    CCriticalSectionLock lock(m_lock);
    // A nonzero id means Init already found or made an active profile, so later calls change
    // nothing. If no active row existed, m_id stays 0 and Init may run again.
    if (m_id != 0)
        return;
    m_path = path;
    CFileSystem::MakeAbsolute(m_path);
    m_SettingsDB.open(m_path.c_str());
    // Created on the first use of a new file. The name is unique, and the active flag marks the
    // profile to load.
    if (!m_SettingsDB.tableExists("Profiles"))
        m_SettingsDB.exec("CREATE TABLE Profiles (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT(64) UNIQUE NOT NULL , "
                          "active INTEGER(1) NOT NULL DEFAULT 0)");
    CSQLiteRecordset active("SELECT id,name FROM Profiles WHERE active <> 0", m_SettingsDB);
    // When several rows are active, the first one returned is taken. With none, records cannot
    // load or save until save inserts a profile row.
    if (!active.isEOF()) {
        m_id = active.getInt64(0);
        m_name = active.getString(1);
    }
}

bool CProfile::isOpen() const {
    CCriticalSectionLock lock(m_lock);
    return m_SettingsDB.isOpened();
}

CString CProfile::getName() const {
    CCriticalSectionLock lock(m_lock);
    return m_name;
}

void CProfile::setName(const CString& name) {
    CCriticalSectionLock lock(m_lock);
    m_name = name;
    m_nameChanged = true;
}

void CProfile::setChanged() {
    CCriticalSectionLock lock(m_lock);
    m_changed = true;
}

bool CProfile::save() {
    CCriticalSectionLock lock(m_lock);
    se_log_info("CProfile::save(): m_SettingsDB.isOpened() %d", m_SettingsDB.isOpened() ? 1 : 0);
    bool done = false;
    if (m_SettingsDB.isOpened()) {
        // Both parts run even when the first fails. The profile row goes first because saveRecords
        // needs m_id, which a new profile only gets from the insert.
        const bool profileRow = saveProfileRow();
        const bool records = saveRecords();
        done = profileRow && records;
    }
    se_log_info("CProfile::save(): done");
    return done;
}

// Runs work between BEGIN and COMMIT. A false result, a failed BEGIN or COMMIT, or a
// std::exception rolls back, logs and returns false; the argument what is the message logged when
// work or COMMIT fails.
template <class Work>
bool CProfile::inTransaction(const char* what, Work work) {
    const char* failure = what;
    try {
        if (!m_SettingsDB.begin())
            failure = "BEGIN failed";
        else if (work() && m_SettingsDB.commit())
            return true;
    } catch (const std::exception& error) {
        se_log_warn("CProfile::save(): error %s", error.what());
        m_SettingsDB.rollback();
        return false;
    }
    se_log_warn("CProfile::save(): error %s", failure);
    m_SettingsDB.rollback();
    return false;
}

bool CProfile::saveProfileRow() {
    // An existing profile with an unchanged name needs no write.
    if (m_id != 0 && !m_nameChanged)
        return true;
    const int64_t previousId = m_id;
    const bool written = inTransaction("profile row not written", [&] {
        CSQLiteRecordset statement;
        if (m_id != 0) {
            if (!statement.prepare("UPDATE Profiles SET name=? WHERE id=?", m_SettingsDB))
                return false;
            statement.bindText(1, m_name.c_str());
            statement.bindInt64(2, m_id);
            return CSQLiteDB::isOk(statement.step());
        }
        if (!statement.prepare("INSERT INTO Profiles (name,active) VALUES (?,1)", m_SettingsDB))
            return false;
        statement.bindText(1, m_name.c_str());
        if (!CSQLiteDB::isOk(statement.step()))
            return false;
        // A new profile takes its row id here and is inserted as the active profile.
        m_id = m_SettingsDB.lastInsertId();
        return true;
    });
    if (written)
        m_nameChanged = false;
    else
        m_id = previousId;
    return written;
}

bool CProfile::saveRecords() {
    if (!m_changed)
        return true;
    // Pending changes with no profile id cannot be written, so the save reports failure and keeps
    // them pending.
    if (m_id == 0)
        return false;
    std::vector<SWrite> written;
    const bool committed = inTransaction("records not written", [&] {
        // Records are written in registration order. The first failure stops the loop and rolls
        // back every record written before it.
        for (CStruct* record = m_records; record; record = record->m_next)
            if (!writeStruct(*record, written))
                return false;
        return true;
    });
    // On commit, only the records actually written lose their changed state. On rollback, their
    // ids return to the values they had before insertRow.
    for (const SWrite& write : written) {
        if (committed)
            write.record->clearChanged();
        else
            write.record->m_id = write.previousId;
    }
    // Recomputed rather than cleared: a record skipped for a bad table name is still changed, so
    // m_changed stays true and save returns false even though the commit succeeded.
    m_changed = anyRecordChanged();
    return committed && !m_changed;
}

bool CProfile::anyRecordChanged() const {
    for (const CStruct* record = m_records; record; record = record->m_next)
        if (record->m_changed)
            return true;
    return false;
}

bool CProfile::saveStruct(CStruct& record) {
    CCriticalSectionLock lock(m_lock);
    // Returns true when there is nothing to write, and false when changes exist but there is no
    // profile id. The profile's m_changed is left as it was.
    if (m_id == 0 || !record.m_changed)
        return !record.m_changed;
    std::vector<SWrite> written;
    const bool committed = inTransaction("record not written", [&] { return writeStruct(record, written); });
    for (const SWrite& write : written) {
        if (committed)
            write.record->clearChanged();
        else
            write.record->m_id = write.previousId;
    }
    return committed && !record.m_changed;
}

// A record whose table name is refused stays pending and stops no other.
bool CProfile::writeStruct(CStruct& record, std::vector<SWrite>& written) {
    if (m_id == 0 || !record.m_changed)
        return true;
    const char* name = record.getName();
    if (!isTableName(name)) {
        se_log_err("CProfile::saveStruct(): bad table name");
        return true;
    }
    // Captures the id before insertRow can replace it.
    const SWrite write{&record, record.m_id};
    bool ok;
    // A missing table is created and given one new row. An existing row, matched by id and
    // profile, is updated with the changed fields only; otherwise a new row is inserted.
    if (!m_SettingsDB.tableExists(name))
        ok = createTable(record) && insertRow(record);
    else if (rowExists(record))
        ok = updateRow(record);
    else
        ok = insertRow(record);
    if (ok)
        written.push_back(write);
    return ok;
}

bool CProfile::createTable(CStruct& record) {
    // For 19 fields this yields columns Field0 to Field18 after id and profileID, each typed
    // through columnTypes.
    std::string sql = std::string("CREATE TABLE ") + record.getName() +
                      " (id INTEGER PRIMARY KEY AUTOINCREMENT, profileID INTEGER NOT NULL REFERENCES Profiles (id) ";
    int position = 0;
    for (const CStructField* field = record.m_firstField; field; field = field->next(), ++position)
        sql += ", " + fieldColumn(position) + " " + columnTypes[field->typeCode()];
    sql += ")";
    return m_SettingsDB.exec(sql.c_str());
}

bool CProfile::insertRow(CStruct& record) {
    std::string columns = std::string("INSERT INTO ") + record.getName() + " (profileID";
    std::string values = " VALUES (?";
    int position = 0;
    for (const CStructField* field = record.m_firstField; field; field = field->next(), ++position) {
        columns += "," + fieldColumn(position);
        values += ",?";
    }
    const std::string sql = columns + ")" + values + ")";
    CSQLiteRecordset statement;
    if (!statement.prepare(sql.c_str(), m_SettingsDB))
        return false;
    // Placeholder 1 is the profile id, so field values start at 2. Every bind still runs after a
    // failure, because bind is evaluated before && bound.
    bool bound = statement.bindInt64(1, m_id);
    int index = 2;
    for (const CStructField* field = record.m_firstField; field; field = field->next())
        bound = field->bind(statement, index++) && bound;
    if (!bound || !CSQLiteDB::isOk(statement.step()))
        return false;
    // The record adopts the new row's id, which later saves use to update this row.
    record.m_id = m_SettingsDB.lastInsertId();
    return true;
}

bool CProfile::updateRow(CStruct& record) {
    std::string sql = std::string("UPDATE ") + record.getName() + " SET ";
    int position = 0;
    int changed = 0;
    for (const CStructField* field = record.m_firstField; field; field = field->next(), ++position) {
        if (!field->isChanged())
            continue;
        sql += (changed++ ? ", " : "") + fieldColumn(position) + " = ?";
    }
    // When no field has changed, no statement is run and the update counts as success.
    if (changed == 0)
        return true;
    // With fields 0 and 3 changed, this builds "UPDATE T SET Field0 = ?, Field3 = ?  WHERE
    // profileID = ? AND id = ?". The fields bind to 1 and 2, the profile to 3 and the record id to
    // 4.
    sql += "  WHERE profileID = ? AND id = ?";
    CSQLiteRecordset statement;
    if (!statement.prepare(sql.c_str(), m_SettingsDB))
        return false;
    bool bound = true;
    int index = 1;
    for (const CStructField* field = record.m_firstField; field; field = field->next())
        if (field->isChanged())
            bound = field->bind(statement, index++) && bound;
    bound = statement.bindInt64(index, m_id) && bound;
    bound = statement.bindInt64(index + 1, record.m_id) && bound;
    return bound && CSQLiteDB::isOk(statement.step());
}

bool CProfile::rowExists(CStruct& record) {
    CCriticalSectionLock lock(m_lock);
    const char* name = record.getName();
    // A record without an id has no row yet, which sends writeStruct to insertRow.
    if (m_id == 0 || record.m_id == 0 || !isTableName(name))
        return false;
    const std::string sql = std::string("SELECT count(id) FROM ") + name + " WHERE profileID = ? AND id = ?";
    CSQLiteRecordset statement;
    if (!statement.prepare(sql.c_str(), m_SettingsDB))
        return false;
    statement.bindInt64(1, m_id);
    statement.bindInt64(2, record.m_id);
    statement.moveNext();
    // count(id) yields one row; a count above zero means this record's row belongs to this
    // profile.
    return !statement.isEOF() && statement.getInt64(0) > 0;
}

namespace {

// The row's columns are id, profileID and one per field, each holding the
// storage class of its field's kind; NULL matches nothing.
bool layoutMatches(CSQLiteRecordset& row, const CStruct& record) {
    // Two leading columns, id and profileID, precede the fields. The types are read from the
    // current row's values.
    if (row.colCount() != record.fieldCount() + 2)
        return false;
    int column = 2;
    for (const CStructField* field = record.firstField(); field; field = field->next())
        if (row.colType(column++) != columnClasses[field->typeCode()])
            return false;
    return true;
}

void loadFields(CSQLiteRecordset& row, CStruct& record) {
    int column = 2;
    for (CStructField* field = record.firstField(); field; field = field->next())
        field->load(row, column++);
}

}  // namespace

bool CProfile::loadStruct(CStruct& record) {
    CCriticalSectionLock lock(m_lock);
    // m_loaded records whether this load found a matching row and read its fields.
    record.m_loaded = readStruct(record);
    return record.m_loaded;
}

bool CProfile::readStruct(CStruct& record) {
    const char* name = record.getName();
    if (m_id == 0 || !isTableName(name) || !m_SettingsDB.tableExists(name))
        return false;
    std::string sql = std::string("SELECT * FROM ") + name;
    // With no id, the first row for the profile is taken and its id adopted. With an id, only that
    // exact row matches.
    sql += record.m_id != 0 ? " WHERE profileID = ? AND id = ?" : " WHERE profileID = ? LIMIT 1";
    CSQLiteRecordset row;
    if (!row.prepare(sql.c_str(), m_SettingsDB))
        return false;
    row.bindInt64(1, m_id);
    if (record.m_id != 0)
        row.bindInt64(2, record.m_id);
    row.moveNext();
    if (row.isEOF())
        return false;
    if (!layoutMatches(row, record)) {
        // The statement is reset before DROP TABLE so it no longer reads the table. The record
        // keeps its current values, and the next save recreates the table because tableExists then
        // fails.
        row.reset();
        dropTable(name);
        return false;
    }
    if (record.m_id == 0)
        record.m_id = row.getInt64(0);
    loadFields(row, record);
    return true;
}

bool CProfile::loadList(CStructList& list) {
    CCriticalSectionLock lock(m_lock);
    if (m_id == 0)
        return false;
    // The first element is created up front to learn the table name and serve as the template for
    // layoutMatches. It is deleted again if no row loads.
    CStruct* current = list.createStruct(0);
    current->m_tail = true;
    list.m_first = current;
    const char* name = current->getName();
    if (isTableName(name) && m_SettingsDB.tableExists(name)) {
        std::string sql = std::string("SELECT * FROM ") + name + " WHERE profileID = ?";
        // An integer after ORDER BY sorts by that result column position, counted from 1, so
        // column 1 is id.
        if (list.sortColumn() >= 0)
            sql += " ORDER BY " + std::to_string(list.sortColumn());
        CSQLiteRecordset rows;
        if (rows.prepare(sql.c_str(), m_SettingsDB)) {
            rows.bindInt64(1, m_id);
            rows.moveNext();
            if (!rows.isEOF() && !layoutMatches(rows, *current)) {
                rows.reset();
                dropTable(name);
            }
            // A new element is created only when another row follows. The list therefore never
            // ends in an empty element, and m_tail marks the last loaded one.
            while (!rows.isEOF()) {
                current->m_id = rows.getInt64(0);
                loadFields(rows, *current);
                ++list.m_count;
                rows.moveNext();
                if (!rows.isEOF()) {
                    current->m_tail = false;
                    current = list.createStruct(list.m_count);
                    current->m_tail = true;
                }
            }
        }
    }
    if (list.m_count > 0)
        return true;
    // With no rows loaded, the template element is freed and the list is left empty.
    delete list.m_first;
    list.m_first = nullptr;
    return false;
}

// The callers pass only names that passed isTableName.
void CProfile::dropTable(const char* name) {
    const std::string sql = std::string("DROP TABLE ") + name;
    m_SettingsDB.exec(sql.c_str());
}

void CProfile::registerStruct(CStruct& record) {
    CCriticalSectionLock lock(m_lock);
    // Appends at the tail, so save order follows registration order. A record already in the list
    // is not added twice.
    CStruct** link = &m_records;
    while (*link) {
        if (*link == &record)
            return;
        link = &(*link)->m_next;
    }
    *link = &record;
    record.m_next = nullptr;
}

void CProfile::unregisterStruct(CStruct& record) {
    CCriticalSectionLock lock(m_lock);
    // A record that is not in the list changes nothing.
    for (CStruct** link = &m_records; *link; link = &(*link)->m_next) {
        if (*link == &record) {
            *link = record.m_next;
            record.m_next = nullptr;
            return;
        }
    }
}

void CProfile::setAutosaveClock(IAutosaveClock* clock) {
    CCriticalSectionLock lock(m_lock);
    // Null restores the system clock. A thread already running keeps the clock it was started
    // with.
    m_autosaveClock.assign(clock ? clock : new CSystemAutosaveClock);
}

// The autosave thread never waits for m_lock, so holding it while the
// thread is joined cannot deadlock.
void CProfile::setAutosavePeriod(float seconds) {
    CCriticalSectionLock lock(m_lock);
    if (seconds <= 0) {
        stopAutosave();
        return;
    }
    // 2.5 seconds gives 2500 ms. A running thread only takes the new period; otherwise a thread is
    // started.
    const uint32_t periodMs = static_cast<uint32_t>(seconds * 1000.0f);
    if (m_autosave.isValid()) {
        m_autosave->setPeriod(periodMs);
        return;
    }
    m_autosave.assign(new CAutosaveProc(*this, periodMs, *m_autosaveClock));
    // m_autosave keeps the procedure alive until stopAutosave releases it after the thread has
    // ended.
    m_autosaveThread = CThread::create(m_autosave.get(), "AutosaveSettings", false, 0, 0);
}

void CProfile::stopAutosave() {
    CCriticalSectionLock lock(m_lock);
    // Destroy is given no time limit, so no save is still running when the procedure is released.
    if (m_autosaveThread)
        CThread::Destroy(m_autosaveThread, true, waitForever);
    m_autosaveThread = nullptr;
    m_autosave.reset();
}

void CProfile::reset() {
    CCriticalSectionLock lock(m_lock);
    // Without a path from Init there is no file to remove.
    if (m_path.isEmpty())
        return;
    stopAutosave();
    m_SettingsDB.close();
    // The database is closed before removal. m_id and the registered records are left unchanged.
    CFileSystem::Remove(m_path);
}

}  // namespace navsys
