/*
 * Wraps SQLite behind two small classes. CSQLiteDB owns one connection, and CSQLiteRecordset holds
 * one statement prepared on it. Each failure is logged and returned as a bool or a code rather
 * than thrown. Every prepare and step goes through the connection, so a code of 11 or 26 from
 * open, prepare or step closes it. The corrupt file is then moved aside with backupPath and
 * moveCompanion, and a fresh database is opened at the same path. Statements are passed by
 * reference so that a failed step can finalize them and leave the caller's handle null.
 */
#include "NSSQLiteDB.h"

#include "NSDateTime.h"
#include "NSFileSystem.h"
#include "navcore_log.h"

#include <sqlite3.h>

#include <cinttypes>

namespace navsys {

namespace {

constexpr int codeCorrupt = 11;
constexpr int codeNotADatabase = 26;
// Backups of one minute are told apart by a counter; beyond this many the
// file is left where it is.
constexpr int maxBackupsPerMinute = 1000;

uintptr_t handleOf(const void* handle) { return reinterpret_cast<uintptr_t>(handle); }

// Indexed by SQLite primary result code, so the table has 27 entries for codes 0 to 26, and
// errText bounds its lookups by that size.
const char* const errTexts[] = {
    "not an error",
    "SQL logic error or missing database",
    "internal SQLite implementation flaw",
    "access permission denied",
    "callback requested query abort",
    "database is locked",
    "database table is locked",
    "out of memory",
    "attempt to write a readonly database",
    "interrupted",
    "disk I/O error",
    "database disk image is malformed",
    "table or record not found",
    "database is full",
    "unable to open database file",
    "database locking protocol failure",
    "table contains no data",
    "database schema has changed",
    "too much data for one table row",
    "constraint failed",
    "datatype mismatch",
    "library routine called out of sequence",
    "kernel lacks large file support",
    "authorization denied",
    "auxiliary database format error",
    "bind or column index out of range",
    "file is encrypted or is not a database",
};

// The backup name of a corrupt file: "<name>_corrupt_YYYY-MM-DD_hhmm", with
// "_2", "_3" ... when that name (or its -journal or -wal) is taken.
CFilePath backupPath(const CFilePath& path) {
    const SDateTime now = SDateTime::now();
    CString name;
    name.format("%s_corrupt_%04d-%02d-%02d_%02d%02d", path.fileName().c_str(), now.year, now.month, now.day,
                now.hour, now.minute);
    CFilePath target = path;
    // For n equal to 1 the bare name is tried; from 2 on, a suffix is added, as in "..._1432_2". A
    // name counts as free only when neither the file nor its journal or WAL companion exists
    // there.
    for (int n = 1; n <= maxBackupsPerMinute; ++n) {
        CString candidate = name;
        if (n > 1) {
            CString suffix;
            suffix.format("_%d", n);
            candidate += suffix;
        }
        target.setFileName(candidate);
        if (!CFileSystem::Exists(target) && !CFileSystem::Exists(target + "-journal") &&
            !CFileSystem::Exists(target + "-wal"))
            return target;
    }
    return target;
}

// Moves a companion file of the database when it exists.
void moveCompanion(const CFilePath& path, const CFilePath& target, const char* suffix) {
    const CFilePath from = path + suffix;
    if (CFileSystem::Exists(from))
        CFileSystem::Move(from, target + suffix);
}

}  // namespace

// ---- CSQLiteDB -------------------------------------------------------------------

CSQLiteDB::CSQLiteDB() : m_db(nullptr) {}

CSQLiteDB::CSQLiteDB(const char* path) : m_db(nullptr) { open(path); }

CSQLiteDB::~CSQLiteDB() { close(); }

bool CSQLiteDB::openConnection(int& code) {
    const std::string native = CFileSystem::nativePath(m_path);
    // The flags create a missing file and open it read-write; the connection gets no VFS name.
    code = sqlite3_open_v2(native.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (code == SQLITE_OK)
        return true;
    // SQLite may hand out a handle even when opening failed; it is released here.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    return false;
}

void CSQLiteDB::open(const char* path) {
    // Any earlier connection is released before m_path changes, so each handle is only ever tied
    // to the path it was opened on.
    close();
    m_path = path;
    int code = 0;
    if (openConnection(code)) {
        se_log_info("CSQLiteDB::open(%s): db %08" PRIxPTR, m_path.c_str(), handleOf(m_db));
        return;
    }
    se_log_warn("CSQLiteDB::open(%s): failed (%d)", m_path.c_str(), code);
    // After the failed attempt the handle is already null; this leaves the object in the closed
    // state with the close line logged.
    close();
    // Only a corrupt or non-database file is replaced. Any other open failure, such as a missing
    // directory, leaves the object closed.
    if (isCorrupt(code))
        replaceCorruptDb();
}

void CSQLiteDB::close() {
    // close_v2 lets statements still held by recordsets finalize later.
    sqlite3_close_v2(m_db);
    se_log_info("CSQLiteDB::close(): db %08" PRIxPTR, handleOf(m_db));
    m_db = nullptr;
}

// Shared by begin, commit and rollback. With no connection each logs its own line and returns
// false instead of preparing.
bool CSQLiteDB::run(const char* sql, const char* noDbLine) {
    if (!m_db) {
        se_log_err("%s", noDbLine);
        return false;
    }
    return exec(sql);
}

bool CSQLiteDB::begin() { return run("BEGIN", "CSQLiteDB::begin(): no db"); }

bool CSQLiteDB::commit() { return run("COMMIT", "CSQLiteDB::commit(): no db"); }

bool CSQLiteDB::rollback() { return run("ROLLBACK", "CSQLiteDB::rollback(): no db"); }

bool CSQLiteDB::exec(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (!prepare(sql, stmt))
        return false;
    // step may already have finalized and nulled stmt on failure, so the finalize that follows is
    // then a no-op.
    const bool ok = isOk(step(stmt));
    finalize(stmt);
    return ok;
}

bool CSQLiteDB::tableExists(const char* table) {
    sqlite3_stmt* stmt = nullptr;
    // Both master tables are searched, so temporary tables count too. The name is a bound
    // parameter, and SQLITE_TRANSIENT makes SQLite copy it.
    if (!prepare("SELECT name FROM (SELECT * FROM sqlite_master UNION ALL SELECT * FROM sqlite_temp_master) "
                 "WHERE type='table' AND name=?",
                 stmt))
        return false;
    sqlite3_bind_text(stmt, 1, table, -1, SQLITE_TRANSIENT);
    const bool found = step(stmt) == SQLITE_ROW;
    finalize(stmt);
    return found;
}

bool CSQLiteDB::prepare(const char* sql, sqlite3_stmt*& stmt) {
    stmt = nullptr;
    if (!m_db) {
        se_log_err("CSQLiteDB::prepare(%s): no db", sql);
        return false;
    }
    const int code = sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr);
    if (isOk(code))
        return true;
    // A failed prepare can still leave a statement handle, and it is released before the
    // corruption check may close the connection.
    finalize(stmt);
    // A file that is not a database shows itself at the first prepare.
    checkCorrupt(code);
    return false;
}

int CSQLiteDB::step(sqlite3_stmt*& stmt) {
    if (!m_db || !stmt) {
        se_log_err("CSQLiteDB::step(%08" PRIxPTR "): no db/stmt", handleOf(stmt));
        // The value 1 is returned when there is no connection or no statement. isOk rejects it, so
        // callers treat it as a failure.
        return 1;
    }
    const int code = sqlite3_step(stmt);
    if (isOk(code))
        return code;
    se_log_info("CSQLiteDB::step(): failed (%d), pSTMT %08" PRIxPTR, code, handleOf(stmt));
    // On failure the statement is finalized before checkCorrupt can close the connection. The
    // caller's handle becomes null, and recordsets then report EOF.
    finalize(stmt);
    checkCorrupt(code);
    return code;
}

int CSQLiteDB::count(sqlite3_stmt* stmt) {
    if (!m_db || !stmt) {
        se_log_err("CSQLiteDB::count(%08" PRIxPTR "): no db/stmt", handleOf(stmt));
        // As in step, 1 is the placeholder answer when there is no connection or no statement.
        return 1;
    }
    return sqlite3_column_count(stmt);
}

CString CSQLiteDB::colName(int index, sqlite3_stmt* stmt) {
    if (!m_db || !stmt) {
        se_log_err("CSQLiteDB::colName(%08" PRIxPTR "): no db/stmt", handleOf(stmt));
        return CString();
    }
    return CString(sqlite3_column_name(stmt, index));
}

void CSQLiteDB::finalize(sqlite3_stmt*& stmt) {
    // The handle is nulled after finalizing, so finalize can be called again and no freed
    // statement is reused.
    if (stmt) {
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }
}

int CSQLiteDB::colType(int index, sqlite3_stmt* stmt) {
    return m_db && stmt ? sqlite3_column_type(stmt, index) : SQLITE_NULL;
}

int64_t CSQLiteDB::lastInsertId() const { return m_db ? sqlite3_last_insert_rowid(m_db) : 0; }

bool CSQLiteDB::isOk(int code) { return code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE; }

const char* CSQLiteDB::errText(int code) {
    if (isOk(code))
        return errTexts[0];
    // Codes 1 to 26 map to the table. Negative, larger or unmapped codes give "unknown error",
    // while OK, ROW and DONE all give the entry at index 0.
    if (code > 0 && code < static_cast<int>(sizeof errTexts / sizeof errTexts[0]))
        return errTexts[code];
    return "unknown error";
}

bool CSQLiteDB::isCorrupt(int code) {
    // Extended result codes carry the primary code in their low byte; an extended code of 0x10B
    // masks to 11 and counts as corrupt.
    const int primary = code & 0xFF;
    return primary == codeCorrupt || primary == codeNotADatabase;
}

void CSQLiteDB::checkCorrupt(int code) {
    // Without a connection there is nothing to close or move. open handles that case itself, after
    // its own close.
    if (!isCorrupt(code) || !m_db)
        return;
    close();
    replaceCorruptDb();
}

void CSQLiteDB::replaceCorruptDb() {
    // m_path stays the same, so the new empty database is opened where the corrupt one was.
    const CFilePath target = backupPath(m_path);
    const bool moved = CFileSystem::Move(m_path, target);
    // Companion files move only after the main file moved. If the main move fails, the reopen
    // below reuses the old file.
    if (moved) {
        moveCompanion(m_path, target, "-journal");
        moveCompanion(m_path, target, "-wal");
    }
    se_log_warn("CSQLiteDB::replaceCorruptDb(%s): corrupt database; moving to %s (%s) and creating new db",
                m_path.c_str(), target.c_str(), moved ? "succeeded" : "failed");
    int code = 0;
    // If the reopen fails again, the object is left closed and every later call only logs.
    if (!openConnection(code)) {
        se_log_warn("CSQLiteDB::replaceCorruptDb(%s): failed again, giving up (%d)", m_path.c_str(), code);
        close();
    }
}

// ---- CSQLiteRecordset ------------------------------------------------------------

CSQLiteRecordset::CSQLiteRecordset() : m_db(nullptr), m_stmt(nullptr), m_lastStep(SQLITE_DONE) {}

CSQLiteRecordset::CSQLiteRecordset(const char* sql, CSQLiteDB& db) : CSQLiteRecordset() { open(sql, db); }

CSQLiteRecordset::~CSQLiteRecordset() { close(); }

void CSQLiteRecordset::open(const char* sql, CSQLiteDB& db) {
    // Only a prepared statement is stepped. A failed prepare leaves m_lastStep at DONE, so isEOF
    // is true.
    if (prepare(sql, db)) {
        m_lastStep = step();
        cacheColumnNames();
    }
}

void CSQLiteRecordset::close() {
    // close can run before any prepare, when there is no database to finalize through.
    if (m_db)
        m_db->finalize(m_stmt);
    m_lastStep = SQLITE_DONE;
    m_colNames.clear();
}

bool CSQLiteRecordset::prepare(const char* sql, CSQLiteDB& db) {
    // A recordset can be prepared again: close finalizes the old statement and clears the cached
    // names first.
    close();
    m_db = &db;
    // Unlike open, this neither steps nor caches column names, so colIndex returns -1 until open
    // is used.
    return db.prepare(sql, m_stmt);
}

bool CSQLiteRecordset::checkStatement() const {
    if (isPrepared())
        return true;
    se_log_err("CSQLiteRecordset::xxx(): invalid db/statement");
    return false;
}

int CSQLiteRecordset::step() {
    if (!checkStatement())
        return 1;
    // Unlike moveNext, this does not record the code in m_lastStep. Statements with parameters
    // read the code from the return value instead.
    return m_db->step(m_stmt);
}

void CSQLiteRecordset::moveNext() {
    // Once a failed step has nulled the statement, this does nothing and m_lastStep keeps the
    // error code, so isEOF stays true.
    if (isPrepared())
        m_lastStep = m_db->step(m_stmt);
}

bool CSQLiteRecordset::reset() {
    if (!checkStatement())
        return false;
    // The bindings are cleared along with the reset, so parameters left unbound on the next run
    // are NULL rather than the previous values.
    m_lastStep = SQLITE_DONE;
    return sqlite3_reset(m_stmt) == SQLITE_OK && sqlite3_clear_bindings(m_stmt) == SQLITE_OK;
}

bool CSQLiteRecordset::bindInt(int index, int32_t value) {
    return checkStatement() && sqlite3_bind_int(m_stmt, index, value) == SQLITE_OK;
}

bool CSQLiteRecordset::bindInt64(int index, int64_t value) {
    return checkStatement() && sqlite3_bind_int64(m_stmt, index, value) == SQLITE_OK;
}

bool CSQLiteRecordset::bindDouble(int index, double value) {
    return checkStatement() && sqlite3_bind_double(m_stmt, index, value) == SQLITE_OK;
}

bool CSQLiteRecordset::bindText(int index, const char* text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer only has to live through
    // the call. The other bind methods rely on the same flag.
    return checkStatement() && sqlite3_bind_text(m_stmt, index, text, -1, SQLITE_TRANSIENT) == SQLITE_OK;
}

bool CSQLiteRecordset::bindText16(int index, const char16_t* text) {
    return checkStatement() && sqlite3_bind_text16(m_stmt, index, text, -1, SQLITE_TRANSIENT) == SQLITE_OK;
}

bool CSQLiteRecordset::bindBlob(int index, const void* bytes, int count) {
    return checkStatement() && sqlite3_bind_blob(m_stmt, index, bytes, count, SQLITE_TRANSIENT) == SQLITE_OK;
}

bool CSQLiteRecordset::bindNull(int index) {
    return checkStatement() && sqlite3_bind_null(m_stmt, index) == SQLITE_OK;
}

int CSQLiteRecordset::colCount() { return m_db ? m_db->count(m_stmt) : 0; }

int CSQLiteRecordset::colIndex(const char* name) const {
    // A linear search by exact name over the names cached when the statement was opened.
    for (std::size_t i = 0; i < m_colNames.size(); ++i)
        if (m_colNames[i] == CString(name))
            return static_cast<int>(i);
    return -1;
}

int CSQLiteRecordset::colType(int index) { return m_db ? m_db->colType(index, m_stmt) : SQLITE_NULL; }

const char* CSQLiteRecordset::colTypeName(int type) {
    switch (type) {
    case SQLITE_INTEGER:
        return "integer";
    case SQLITE_FLOAT:
        return "real";
    case SQLITE_TEXT:
        return "text";
    case SQLITE_BLOB:
        return "blob";
    default:
        return "null";
    }
}

int32_t CSQLiteRecordset::getInt(int index) { return m_stmt ? sqlite3_column_int(m_stmt, index) : 0; }

int64_t CSQLiteRecordset::getInt64(int index) { return m_stmt ? sqlite3_column_int64(m_stmt, index) : 0; }

double CSQLiteRecordset::getDouble(int index) { return m_stmt ? sqlite3_column_double(m_stmt, index) : 0.0; }

float CSQLiteRecordset::getFloat(int index) { return static_cast<float>(getDouble(index)); }

const char* CSQLiteRecordset::getString(int index) {
    return m_stmt ? reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index)) : nullptr;
}

const void* CSQLiteRecordset::getBlob(int index, int& count) {
    if (!m_stmt)
        return nullptr;
    // The blob is fetched before its byte count, the order SQLite requires so that the count
    // matches the returned pointer.
    const void* bytes = sqlite3_column_blob(m_stmt, index);
    count = sqlite3_column_bytes(m_stmt, index);
    return bytes;
}

void CSQLiteRecordset::cacheColumnNames() {
    m_colNames.clear();
    // There are no names to cache when prepare failed or the first step failed and finalized the
    // statement.
    if (!m_stmt)
        return;
    const int count = m_db->count(m_stmt);
    for (int i = 0; i < count; ++i)
        m_colNames.push_back(m_db->colName(i, m_stmt));
}

}  // namespace navsys
