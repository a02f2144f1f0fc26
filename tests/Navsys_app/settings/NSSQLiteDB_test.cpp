/*
 * Tests CSQLiteDB, the SQLite connection, and CSQLiteRecordset, a statement that is prepared,
 * bound, stepped and read column by column. The cases cover binding and reading each storage
 * class, running a prepared statement again after reset, behaviour without a connection or with
 * bad SQL, table lookup, and error texts. They also cover corruption recovery: the file, its
 * journal and its WAL are renamed to a backup name, and an empty database is reopened in their
 * place. backupsOf finds those backups by name.
 */
#include "NSSQLiteDB.h"

#include "log_capture.h"
#include "settings_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace {

using navsys::CSQLiteDB;
using navsys::CSQLiteRecordset;
using settings_test::folderNames;
using settings_test::RawDb;
using settings_test::TempAppDirectory;
using testing_support::LogCapture;

// Dots in the name are escaped so that "x.db" matches literally, and regex_match must cover the
// whole entry. An example match is "x.db_corrupt_" followed by digit groups of 4-2-2, then "_" and
// 4 digits, and optionally "_" and more digits.
std::set<std::string> backupsOf(const std::string& folder, const std::string& name) {
    const std::regex pattern(std::regex_replace(name, std::regex("\\."), "\\.") +
                             "_corrupt_\\d{4}-\\d{2}-\\d{2}_\\d{4}(_\\d+)?");
    std::set<std::string> found;
    for (const std::string& entry : folderNames(folder))
        if (std::regex_match(entry, pattern))
            found.insert(entry);
    return found;
}

// Parameters are numbered from 1 but columns from 0. Index 8 fails because the statement has seven
// parameters. colIndex is case-sensitive, so "S" gives -1. Text bound as UTF-16 reads back through
// getString as "wide". colTypeNameOf gives "null" both for the NULL column and for index 7, which
// is past the last column.
TEST(SQLiteRecordset, BindsAndReadsEveryStorageClass) {
    TempAppDirectory app;
    CSQLiteDB db("typed.db");
    ASSERT_TRUE(db.isOpened());
    ASSERT_TRUE(db.exec("CREATE TABLE t (i INTEGER, big INTEGER, r REAL, s TEXT, w TEXT, b BLOB, n)"));
    CSQLiteRecordset insert;
    ASSERT_TRUE(insert.prepare("INSERT INTO t VALUES (?,?,?,?,?,?,?)", db));
    const unsigned char bytes[] = {0, 1, 2, 255};
    EXPECT_TRUE(insert.bindInt(1, -7));
    EXPECT_TRUE(insert.bindInt64(2, 1LL << 40));
    EXPECT_TRUE(insert.bindDouble(3, 2.5));
    EXPECT_TRUE(insert.bindText(4, "Привет"));
    EXPECT_TRUE(insert.bindText16(5, u"wide"));
    EXPECT_TRUE(insert.bindBlob(6, bytes, 4));
    EXPECT_TRUE(insert.bindNull(7));
    EXPECT_FALSE(insert.bindInt(8, 1));  // beyond the last parameter
    EXPECT_EQ(insert.step(), 101);
    EXPECT_EQ(db.lastInsertId(), 1);

    CSQLiteRecordset rows("SELECT * FROM t", db);
    ASSERT_FALSE(rows.isEOF());
    EXPECT_EQ(rows.colCount(), 7);
    EXPECT_EQ(rows.colIndex("s"), 3);
    EXPECT_EQ(rows.colIndex("S"), -1);
    EXPECT_EQ(rows.getInt(0), -7);
    EXPECT_EQ(rows.getInt64(1), 1LL << 40);
    EXPECT_DOUBLE_EQ(rows.getDouble(2), 2.5);
    EXPECT_FLOAT_EQ(rows.getFloat(2), 2.5f);
    EXPECT_STREQ(rows.getString(3), "Привет");
    EXPECT_STREQ(rows.getString(4), "wide");
    int count = 0;
    // getBlob returns the bytes and passes their length out through count.
    const void* blob = rows.getBlob(5, count);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(std::memcmp(blob, bytes, 4), 0);
    const char* names[] = {"integer", "integer", "real", "text", "text", "blob", "null", "null"};
    for (int i = 0; i < 8; ++i)
        EXPECT_STREQ(rows.colTypeNameOf(i), names[i]) << i;
    rows.moveNext();
    EXPECT_TRUE(rows.isEOF());
}

// After each reset the same statement takes a new binding. The values inserted as 3, 1, 2 read
// back in order as "123".
TEST(SQLiteRecordset, PreparedStatementRunsAgainAfterReset) {
    TempAppDirectory app;
    CSQLiteDB db("reset.db");
    db.exec("CREATE TABLE t (v INTEGER)");
    CSQLiteRecordset insert;
    ASSERT_TRUE(insert.prepare("INSERT INTO t VALUES (?)", db));
    for (int v : {3, 1, 2}) {
        insert.bindInt(1, v);
        EXPECT_EQ(insert.step(), 101);
        EXPECT_TRUE(insert.reset());
    }
    CSQLiteRecordset rows("SELECT v FROM t ORDER BY v", db);
    std::string seen;
    for (; !rows.isEOF(); rows.moveNext())
        seen += std::to_string(rows.getInt(0));
    EXPECT_EQ(seen, "123");
}

// begin, commit and rollback each log once. step and count on a null statement return 1 and log
// "no db/stmt" once apiece, which gives 2 in all.
TEST(SQLiteDB, WithoutConnectionEveryOperationLogsAndFails) {
    LogCapture& log = LogCapture::instance();
    log.clear();
    CSQLiteDB db;
    EXPECT_FALSE(db.isOpened());
    EXPECT_FALSE(db.begin());
    EXPECT_FALSE(db.commit());
    EXPECT_FALSE(db.rollback());
    EXPECT_FALSE(db.tableExists("t"));
    EXPECT_EQ(db.lastInsertId(), 0);
    EXPECT_EQ(log.count("CSQLiteDB::begin(): no db"), 1u);
    EXPECT_EQ(log.count("CSQLiteDB::commit(): no db"), 1u);
    EXPECT_EQ(log.count("CSQLiteDB::rollback(): no db"), 1u);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(db.step(stmt), 1);
    EXPECT_EQ(db.count(stmt), 1);
    EXPECT_EQ(log.count("no db/stmt"), 2u);
}

// Without a prepared statement the recordset reports EOF at once, and its readers return 1
// columns, 0, nullptr and type 5. reset fails, and moveNext does no harm.
TEST(SQLiteDB, RecordsetOnBadSqlHasNoStatement) {
    TempAppDirectory app;
    CSQLiteDB db("bad.db");
    CSQLiteRecordset rows("SELEKT nothing", db);
    EXPECT_TRUE(rows.isEOF());
    EXPECT_FALSE(rows.isPrepared());
    EXPECT_EQ(rows.colCount(), 1);  // CSQLiteDB::count without a statement
    EXPECT_EQ(rows.getInt(0), 0);
    EXPECT_EQ(rows.getString(0), nullptr);
    EXPECT_EQ(rows.colType(0), 5);
    EXPECT_FALSE(rows.reset());
    rows.moveNext();
    EXPECT_TRUE(rows.isEOF());
}

// step finalizes the failed statement and nulls the caller's pointer, so the later finalize sees
// nullptr. A constraint error leaves the connection open.
TEST(SQLiteDB, FailedStepFinalizesTheStatement) {
    TempAppDirectory app;
    CSQLiteDB db("step.db");
    db.exec("CREATE TABLE t (v INTEGER UNIQUE)");
    db.exec("INSERT INTO t VALUES (1)");
    sqlite3_stmt* stmt = nullptr;
    ASSERT_TRUE(db.prepare("INSERT INTO t VALUES (1)", stmt));
    EXPECT_EQ(db.step(stmt), 19);  // constraint
    EXPECT_EQ(stmt, nullptr);
    db.finalize(stmt);  // a second finalize does nothing
    EXPECT_TRUE(db.isOpened());
}

// Ordinary and TEMP tables are found, but views and indexes are not. Names containing quotes or
// comment markers are matched as plain values and find nothing.
TEST(SQLiteDB, TableExistsFindsTablesOnlyAndTakesTheNameAsAValue) {
    TempAppDirectory app;
    CSQLiteDB db("tables.db");
    db.exec("CREATE TABLE plain (v)");
    db.exec("CREATE TEMP TABLE scratch (v)");
    db.exec("CREATE VIEW seen AS SELECT v FROM plain");
    db.exec("CREATE INDEX ix ON plain (v)");
    const struct {
        const char* name;
        bool exists;
    } cases[] = {{"plain", true}, {"scratch", true}, {"seen", false}, {"ix", false}, {"missing", false},
                 {"x' OR '1'='1", false}, {"plain' --", false}};
    for (const auto& c : cases)
        EXPECT_EQ(db.tableExists(c.name), c.exists) << c.name;
}

// Codes 0, 100 and 101 all read "not an error", and codes with no text, such as 27 and -1, read
// "unknown error". isOk accepts 100 and rejects 1.
TEST(SQLiteDB, ErrTextNamesEachCode) {
    const struct {
        int code;
        const char* text;
    } cases[] = {{0, "not an error"}, {100, "not an error"}, {101, "not an error"}, {5, "database is locked"},
                 {11, "database disk image is malformed"}, {26, "file is encrypted or is not a database"},
                 {27, "unknown error"}, {-1, "unknown error"}};
    for (const auto& c : cases)
        EXPECT_STREQ(CSQLiteDB::errText(c.code), c.text) << c.code;
    EXPECT_TRUE(CSQLiteDB::isOk(100));
    EXPECT_FALSE(CSQLiteDB::isOk(1));
}

// A database of many pages whose inner pages are then overwritten: reading
// them steps into SQLITE_CORRUPT.
void writeDatabaseWithBrokenPages(const std::string& path) {
    {
        RawDb raw(path);
        raw.exec("CREATE TABLE t (s TEXT)");
        raw.exec("BEGIN");
        // 400 rows of 200 bytes take about 80 KB, so the file spans many 4096-byte pages. The
        // overwrite starts at offset 8192, which leaves the first two pages intact, so opening and
        // preparing succeed.
        for (int i = 0; i < 400; ++i)
            raw.exec("INSERT INTO t VALUES ('" + std::string(200, static_cast<char>('a' + i % 26)) + "')");
        raw.exec("COMMIT");
    }
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(4096 * 2);
    const std::string garbage(4096 * 8, '\x5A');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

// 8192 bytes of 'x' carry no SQLite header, so even preparing a statement fails.
void writeNotADatabase(const std::string& path) { std::ofstream(path) << std::string(8192, 'x'); }

// The two cases differ in where the damage is noticed: when the statement is prepared, or while it
// steps through t. Afterwards the connection is open on an empty file. Exactly one backup exists
// and matches the old bytes, the unrelated file is untouched, each log line appears once, and the
// new file accepts writes.
TEST(SQLiteDB, CorruptFileIsMovedAsideAndReopenedEmpty) {
    const struct {
        const char* what;
        void (*make)(const std::string&);
        const char* query;
    } cases[] = {{"not a database, seen by prepare", writeNotADatabase, "SELECT * FROM sqlite_master"},
                 {"broken pages, seen by step", writeDatabaseWithBrokenPages, "SELECT * FROM t"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempAppDirectory app;
        c.make(app.file("x.db"));
        app.write("other.txt", "keep me");
        const std::string original = testing_support::read_file(app.file("x.db"));
        LogCapture::instance().clear();

        CSQLiteDB db(app.systemFile("x.db").c_str());
        ASSERT_TRUE(db.isOpened());
        CSQLiteRecordset rows;
        rows.open(c.query, db);
        while (!rows.isEOF())
            rows.moveNext();

        EXPECT_TRUE(db.isOpened());
        EXPECT_FALSE(db.tableExists("t"));
        const std::set<std::string> backups = backupsOf(app.path(), "x.db");
        ASSERT_EQ(backups.size(), 1u);
        const std::string backup = *backups.begin();
        EXPECT_EQ(testing_support::read_file(app.file(backup)), original);
        EXPECT_EQ(testing_support::read_file(app.file("other.txt")), "keep me");
        EXPECT_EQ(LogCapture::instance().count("corrupt database; moving to"), 1u);
        EXPECT_EQ(LogCapture::instance().count("(succeeded) and creating new db"), 1u);
        // The fresh file takes writes.
        EXPECT_TRUE(db.exec("CREATE TABLE fresh (v)"));
        EXPECT_TRUE(db.tableExists("fresh"));
    }
}

TEST(SQLiteDB, ReplacementMovesTheJournalAndWalWithTheFile) {
    TempAppDirectory app;
    CSQLiteDB db(app.systemFile("x.db").c_str());
    db.exec("CREATE TABLE t (v)");
    // The connection is closed first so that the journal and WAL files written next belong to no
    // open handle.
    db.close();
    app.write("x.db-journal", "journal");
    app.write("x.db-wal", "wal");
    db.replaceCorruptDb();
    EXPECT_TRUE(db.isOpened());
    const std::set<std::string> backups = backupsOf(app.path(), "x.db");
    ASSERT_EQ(backups.size(), 1u);
    // The journal and WAL keep their suffixes behind the backup name, and the originals are gone.
    EXPECT_EQ(testing_support::read_file(app.file(*backups.begin() + "-journal")), "journal");
    EXPECT_EQ(testing_support::read_file(app.file(*backups.begin() + "-wal")), "wal");
    EXPECT_EQ(folderNames(app.path()).count("x.db-journal"), 0u);
    EXPECT_EQ(folderNames(app.path()).count("x.db-wal"), 0u);
}

// tableExists is enough to hit the corruption. Each connection is closed before the file is
// replaced, and the second backup must get its own name rather than overwrite the first.
TEST(SQLiteDB, SecondCorruptionKeepsTheFirstBackup) {
    TempAppDirectory app;
    writeNotADatabase(app.file("x.db"));
    {
        CSQLiteDB db(app.systemFile("x.db").c_str());
        db.tableExists("t");
    }
    const std::set<std::string> first = backupsOf(app.path(), "x.db");
    ASSERT_EQ(first.size(), 1u);
    std::ofstream(app.file("x.db")) << std::string(8192, 'y');
    {
        CSQLiteDB db(app.systemFile("x.db").c_str());
        db.tableExists("t");
        EXPECT_TRUE(db.isOpened());
    }
    const std::set<std::string> both = backupsOf(app.path(), "x.db");
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(testing_support::read_file(app.file(*first.begin())), std::string(8192, 'x'));
    for (const std::string& name : both) {
        if (name != *first.begin()) {
            EXPECT_EQ(testing_support::read_file(app.file(name)), std::string(8192, 'y'));
        }
    }
}

}  // namespace
