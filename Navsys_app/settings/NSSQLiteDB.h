#pragma once
// The application's access to SQLite: CSQLiteDB is one connection,
// CSQLiteRecordset one prepared statement with typed binds and columns.
//
// No SQLite failure is thrown: each is logged and reported by a result.
// Codes are SQLite's primary result codes; 0 (OK), 100 (ROW) and 101 (DONE)
// count as success. Parameters are numbered from 1, result columns from 0.
// Column storage classes: 1 integer, 2 real, 3 text, 4 BLOB, 5 null.
//
// CSQLiteDB states: closed (no handle) <-> open. open() and a replaced
// corrupt file leave it open; close(), a failed open and a replacement that
// fails again leave it closed. Every operation but open() only logs while
// closed. A file that SQLite finds corrupt or not a database (codes 11 and
// 26, seen by open, prepare or step) is moved aside with its -journal and
// -wal files under a name no earlier backup holds, and a new empty database
// is opened at the same path.
//
// CSQLiteRecordset states: empty -> prepared (statement held, no step) ->
// stepping (last step code kept). A failed step finalizes the statement, so
// the recordset falls back to having none: moveNext does nothing and isEOF
// stays true.
//
// Neither class locks: a connection and the recordsets prepared on it are
// used by one thread at a time; each owner serialises its own database.
// SQL text is the program's own; every outside value is bound as a parameter.

#include "NSFilePath.h"
#include "NSString.h"

#include <cstdint>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace navsys {

class CSQLiteDB {
public:
    CSQLiteDB();
    explicit CSQLiteDB(const char* path);
    virtual ~CSQLiteDB();
    CSQLiteDB(const CSQLiteDB&) = delete;
    CSQLiteDB& operator=(const CSQLiteDB&) = delete;
    CSQLiteDB(CSQLiteDB&&) = delete;
    CSQLiteDB& operator=(CSQLiteDB&&) = delete;

    // Opens (creating a missing file) read-write; test isOpened afterwards.
    void open(const char* path);
    void close();
    bool isOpened() const { return m_db != nullptr; }
    const CFilePath& path() const { return m_path; }

    // Each answers whether SQLite accepted the command; false without a
    // connection.
    bool begin();
    bool commit();
    bool rollback();
    // One statement without rows: prepare, one step, finalize.
    bool exec(const char* sql);
    // A table (not a view or index) of that name, temporary ones included.
    bool tableExists(const char* table);

    bool prepare(const char* sql, sqlite3_stmt*& stmt);
    // One step; a failure is logged and finalizes the statement (the handle
    // becomes null). Without connection or statement: 1.
    int step(sqlite3_stmt*& stmt);
    // Result columns of the statement; 1 without connection or statement.
    int count(sqlite3_stmt* stmt);
    CString colName(int index, sqlite3_stmt* stmt);
    // Finalizes a non-null statement and clears the handle.
    void finalize(sqlite3_stmt*& stmt);
    int colType(int index, sqlite3_stmt* stmt);
    // Row id of the last successful insert on this connection; 0 when closed.
    int64_t lastInsertId() const;

    static bool isOk(int code);
    static const char* errText(int code);

    // Moves the (already closed) file aside and opens a new one in its place.
    void replaceCorruptDb();

private:
    static bool isCorrupt(int code);
    // Closes the connection and replaces the file when the code says corrupt.
    void checkCorrupt(int code);
    bool run(const char* sql, const char* noDbLine);
    bool openConnection(int& code);

    CFilePath m_path;
    sqlite3* m_db;
};

class CSQLiteRecordset {
public:
    CSQLiteRecordset();
    // Prepares and makes the first step (see open).
    CSQLiteRecordset(const char* sql, CSQLiteDB& db);
    virtual ~CSQLiteRecordset();
    CSQLiteRecordset(const CSQLiteRecordset&) = delete;
    CSQLiteRecordset& operator=(const CSQLiteRecordset&) = delete;
    CSQLiteRecordset(CSQLiteRecordset&&) = delete;
    CSQLiteRecordset& operator=(CSQLiteRecordset&&) = delete;

    // Prepares, makes the first step and caches the column names: the
    // recordset then stands on the first row, if there is one.
    void open(const char* sql, CSQLiteDB& db);
    void close();
    // Prepares without stepping (for statements with parameters).
    bool prepare(const char* sql, CSQLiteDB& db);
    int step();
    void moveNext();
    bool isEOF() const { return m_lastStep != rowCode; }
    // Resets the statement and clears its bindings; true when both worked.
    bool reset();
    bool isPrepared() const { return m_db && m_stmt; }

    bool bindInt(int index, int32_t value);
    bool bindInt64(int index, int64_t value);
    bool bindDouble(int index, double value);
    bool bindText(int index, const char* text);
    bool bindText16(int index, const char16_t* text);
    bool bindBlob(int index, const void* bytes, int count);
    bool bindNull(int index);

    int colCount();
    // Position of the name among the cached column names; -1 when absent.
    int colIndex(const char* name) const;
    int colType(int index);
    static const char* colTypeName(int type);
    const char* colTypeNameOf(int index) { return colTypeName(colType(index)); }
    int32_t getInt(int index);
    int64_t getInt64(int index);
    double getDouble(int index);
    float getFloat(int index);
    // Valid until the next step, reset or finalize; null without a statement.
    const char* getString(int index);
    const void* getBlob(int index, int& count);

private:
    static constexpr int rowCode = 100;

    // Logs the "invalid db/statement" line when there is no statement.
    bool checkStatement() const;
    void cacheColumnNames();

    CSQLiteDB* m_db;
    sqlite3_stmt* m_stmt;
    int m_lastStep;
    std::vector<CString> m_colNames;
};

}  // namespace navsys
