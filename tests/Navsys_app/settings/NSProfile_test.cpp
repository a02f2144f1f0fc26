/*
 * Tests the settings store of CProfile. Records derived from CStruct and lists from TStructList
 * attach to a profile, read their row lazily from a SQLite file, and are written by save.
 * ProfileFixture supplies `profile` and its file, and RawDb reads or alters that file directly,
 * either to check what was stored or to make writes fail. ManualClock stands in for the autosave
 * timer, so a test can step the autosave thread through its periods one at a time. The last test
 * forks savers and kills them mid-save to check that each save lands whole or not at all.
 */
#include "NSProfile.h"

#include "NSStruct.h"
#include "log_capture.h"
#include "settings_test_support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace {

using navsys::CIntField;
using navsys::CProfile;
using navsys::CRealField;
using navsys::CString;
using navsys::CStruct;
using navsys::CTextField;
using navsys::TStructList;
using settings_test::RawDb;
using settings_test::TempAppDirectory;

// A record of each field kind.
class Sample : public CStruct {
public:
    // Fields become columns in construction order: the created table shows number as Field0
    // INTEGER(8), real as Field1 REAL and text as Field2 TEXT. The defaults 7, 1.5 and "seven" are
    // what a record reports before any stored row exists.
    explicit Sample(CProfile& profile) : CStruct(profile), number(*this, 7), real(*this, 1.5), text(*this, "seven") {}
    const char* getName() const override { return "Sample"; }
    CIntField number;
    CRealField real;
    CTextField text;
};

// Another record class beside it, whose table must survive Sample's changes.
class Other : public CStruct {
public:
    explicit Other(CProfile& profile) : CStruct(profile), value(*this, 1) {}
    const char* getName() const override { return "Other"; }
    CIntField value;
};

// rank becomes Field0 and label becomes Field1 by the same construction order. label is built
// without a default.
class Item : public CStruct {
public:
    explicit Item(CProfile& profile) : CStruct(profile), rank(*this, 0), label(*this) {}
    const char* getName() const override { return "Item"; }
    CIntField rank;
    CTextField label;
};

// The sort column is handed to the list at construction; -1 is the default here. One test passes 3
// to order the rows by Field0, which is the third result column.
class Items : public TStructList<Item> {
public:
    explicit Items(CProfile& profile, int sortColumn = -1) : TStructList<Item>(profile), sortColumn_(sortColumn) {}
    int sortColumn() const override { return sortColumn_; }

private:
    int sortColumn_;
};

// An autosave clock moved by hand: each wait ends when the test has
// advanced the time by the period, or when the autosave is stopped.
class ManualClock : public navsys::IAutosaveClock {
public:
    // The deadline is counted from the clock's time when the wait starts, so a test must advance
    // only after the thread has entered the wait. waits_ is bumped and announced before blocking
    // so that awaitWait sees the arrival. Returning false tells the autosave loop to end.
    bool waitPeriod(navsys::CSysEvent&, uint32_t periodMs) override {
        std::unique_lock<std::mutex> lock(mutex_);
        const uint64_t deadline = now_ + periodMs;
        ++waits_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return now_ >= deadline || stopped_; });
        return !stopped_;
    }
    // stopped_ is never cleared, so every later wait also returns false at once.
    void interrupt() override {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }
    // Time moves only here; waiters wake up to re-check their deadline against the new now_.
    void advance(uint64_t ms) {
        std::lock_guard<std::mutex> lock(mutex_);
        now_ += ms;
        changed_.notify_all();
    }
    // Blocks until the autosave has entered its n-th wait, that is, has
    // finished everything it did after the (n-1)-th.
    void awaitWait(int n) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return waits_ >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t now_ = 0;
    int waits_ = 0;
    bool stopped_ = false;
};

// open() attaches another CProfile to the same file as the fixture's profile. storeSample saves
// through a profile that is destroyed on return, which plays the part of an earlier run.
class ProfileTest : public settings_test::ProfileFixture {
protected:
    static void open(CProfile& other) { other.Init("settings.db"); }
    // What an earlier run of the program stored: a Sample row with number.
    static void storeSample(int number) {
        CProfile earlier;
        open(earlier);
        Sample sample(earlier);
        sample.number.set(number);
        ASSERT_TRUE(earlier.save());
    }
};

// With no stored row the record shows its defaults and is not stored. The first save creates
// Profiles row 1 (empty name, active 1), the Sample table and one row holding the untouched
// defaults 7 and 1.5 beside "eight". The save then clears every changed flag.
TEST_F(ProfileTest, FirstSaveWritesTheProfileRowTheTableAndTheRow) {
    Sample sample(profile);
    EXPECT_EQ(sample.number.get(), 7);  // no profile yet: defaults
    EXPECT_FALSE(sample.isStored());
    sample.text.set("eight");
    EXPECT_TRUE(sample.isChanged());
    EXPECT_TRUE(profile.save());
    EXPECT_FALSE(sample.isChanged());
    EXPECT_FALSE(sample.text.isChanged());
    EXPECT_TRUE(sample.isStored());

    RawDb raw(dbFile());
    EXPECT_EQ(raw.rows("SELECT id,name,active FROM Profiles"), (settings_test::Rows{{"1", "", "1"}}));
    EXPECT_EQ(raw.value("SELECT sql FROM sqlite_master WHERE name='Sample'"),
              "CREATE TABLE Sample (id INTEGER PRIMARY KEY AUTOINCREMENT, profileID INTEGER NOT NULL REFERENCES "
              "Profiles (id) , Field0 INTEGER(8), Field1 REAL, Field2 TEXT)");
    EXPECT_EQ(raw.rows("SELECT profileID,Field0,Field1,Field2 FROM Sample"),
              (settings_test::Rows{{"1", "7", "1.5", "eight"}}));
}

// Constructing the record reads nothing. The first get loads the whole row, so number is 42 and
// the other fields keep their stored defaults. Loaded values do not count as changes.
TEST_F(ProfileTest, ASecondStartReadsTheStoredRowLazily) {
    storeSample(42);
    CProfile next;
    open(next);
    EXPECT_EQ(next.getId(), 1);
    Sample sample(next);
    EXPECT_FALSE(sample.isLoaded());
    EXPECT_EQ(sample.number.get(), 42);
    EXPECT_TRUE(sample.isLoaded());
    EXPECT_FLOAT_EQ(sample.real.get(), 1.5f);
    EXPECT_EQ(CString("seven"), sample.text.get());
    EXPECT_FALSE(sample.isChanged());
}

// After the outside writer sets Field0=100 and Field2, only number is marked changed. The save
// therefore updates Field0 to 2 and leaves Field2 as the outside writer set it. The row count of 1
// shows this was an update, not a second insert.
TEST_F(ProfileTest, AnUpdateWritesOnlyTheChangedFields) {
    Sample sample(profile);
    sample.number.set(1);
    ASSERT_TRUE(profile.save());
    // Another writer changes a column this record does not touch now.
    RawDb raw(dbFile());
    ASSERT_TRUE(raw.exec("UPDATE Sample SET Field2='from outside', Field0=100"));
    sample.number.set(2);
    ASSERT_TRUE(profile.save());
    EXPECT_EQ(raw.rows("SELECT Field0,Field2 FROM Sample"), (settings_test::Rows{{"2", "from outside"}}));
    EXPECT_EQ(raw.value("SELECT count(*) FROM Sample"), "1");
}

// The lazy read replaces "early" with the stored "seven" but keeps the changed mark on text. As a
// result the save writes "seven" back.
TEST_F(ProfileTest, AFieldAssignedBeforeTheFirstReadIsOverwrittenButWrittenBack) {
    storeSample(5);
    CProfile next;
    open(next);
    Sample sample(next);
    sample.text.set("early");   // before any read
    EXPECT_EQ(sample.number.get(), 5);  // the read replaces every field
    EXPECT_EQ(CString("seven"), sample.text.get());
    EXPECT_TRUE(sample.text.isChanged());
    ASSERT_TRUE(next.save());
    RawDb raw(dbFile());
    EXPECT_EQ(raw.value("SELECT Field2 FROM Sample"), "seven");
}

// A layout that no longer matches the class drops that table alone.
TEST_F(ProfileTest, ALayoutChangeDropsAndRecreatesOnlyThatTable) {
    // Each case stores a Sample table that this class is expected to reject. Other is stored with
    // exactly the schema the profile itself creates, and its value 33 must still be read after
    // Sample is dropped.
    const struct {
        const char* what;
        const char* table;
    } cases[] = {
        {"a field fewer", "CREATE TABLE Sample (id INTEGER PRIMARY KEY AUTOINCREMENT, profileID INTEGER, Field0 "
                          "INTEGER(8), Field1 REAL)"},
        {"kinds reordered", "CREATE TABLE Sample (id INTEGER PRIMARY KEY AUTOINCREMENT, profileID INTEGER, Field0 "
                            "TEXT, Field1 REAL, Field2 INTEGER(8))"},
        {"a NULL in a column", "CREATE TABLE Sample (id INTEGER PRIMARY KEY AUTOINCREMENT, profileID INTEGER, "
                               "Field0 INTEGER(8), Field1 REAL, Field2 TEXT)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh directory. The RawDb block closes its connection before the
        // profile opens the file.
        TempAppDirectory dir;
        {
            RawDb raw(dir.file("settings.db"));
            raw.exec("CREATE TABLE Profiles (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT(64) UNIQUE NOT NULL , "
                     "active INTEGER(1) NOT NULL DEFAULT 0)");
            raw.exec("INSERT INTO Profiles (name,active) VALUES ('',1)");
            raw.exec(c.table);
            raw.exec("INSERT INTO Sample (profileID) VALUES (1)");
            raw.exec("UPDATE Sample SET Field0=5, Field1=2.0");
            if (std::string(c.what) != "a NULL in a column")
                raw.exec("UPDATE Sample SET Field2='nine'");
            raw.exec("CREATE TABLE Other (id INTEGER PRIMARY KEY AUTOINCREMENT, profileID INTEGER NOT NULL REFERENCES "
                     "Profiles (id) , Field0 INTEGER(8))");
            raw.exec("INSERT INTO Other (profileID,Field0) VALUES (1,33)");
        }
        CProfile reader;
        open(reader);
        Sample sample(reader);
        Other other(reader);
        EXPECT_EQ(sample.number.get(), 7);  // defaults
        EXPECT_EQ(other.value.get(), 33);
        RawDb raw(dir.file("settings.db"));
        EXPECT_FALSE(raw.hasTable("Sample"));
        EXPECT_TRUE(raw.hasTable("Other"));
        // Because the table was recreated empty, this save inserts a new row. That row carries the
        // defaults 7 and "seven" beside the assigned 3.0.
        sample.real.set(3.0);
        ASSERT_TRUE(reader.save());
        EXPECT_EQ(raw.rows("SELECT Field0,Field1,Field2 FROM Sample"), (settings_test::Rows{{"7", "3.0", "seven"}}));
    }
}

// The four items are added with ranks 3, 1, 2 and one never assigned, and only the three assigned
// rows are written. A second run with sort column 3 reads them back as "123". getAt past the end
// returns nullptr. Once the rows carry profileID 99, this profile loads an empty list, and the
// three rows must stay in the table.
TEST_F(ProfileTest, ListsAreReadInOrderAndEmptyListTablesOfOtherProfilesStay) {
    {
        Items items(profile);
        items.load();
        EXPECT_EQ(items.getCount(), 0);
        for (int rank : {3, 1, 2}) {
            Item* item = items.addStruct();
            item->rank.set(rank);
            item->label.set(CString(std::to_string(rank).c_str()));
        }
        items.addStruct();  // never assigned: not written
        EXPECT_EQ(items.getCount(), 4);
        ASSERT_TRUE(profile.save());
    }
    RawDb raw(dbFile());
    EXPECT_EQ(raw.value("SELECT count(*) FROM Item"), "3");
    {
        CProfile next;
        open(next);
        Items items(next, 3);  // ORDER BY the third result column, Field0
        items.load();
        ASSERT_EQ(items.getCount(), 3);
        std::string order;
        for (Item* item = items.first(); item; item = static_cast<Item*>(item->getNext()))
            order += std::to_string(item->rank.get());
        EXPECT_EQ(order, "123");
        EXPECT_EQ(items.getAt(3), nullptr);
    }
    // The rows belong to another profile now: this one reads an empty list,
    // and the table with the other profile's rows stays.
    raw.exec("UPDATE Item SET profileID=99");
    {
        CProfile next;
        open(next);
        Items items(next);
        items.load();
        EXPECT_EQ(items.getCount(), 0);
    }
    EXPECT_EQ(raw.value("SELECT count(*) FROM Item"), "3");
}

// insertStruct(0) puts b between a and c, as the order "123" shows. moveAfter(a, c) moves the
// element following a to follow c, giving a, c, b. Other is created after the list, so a record
// follows the list's elements, and the save must still write three Item rows and Other's value.
TEST_F(ProfileTest, InsertAndMoveKeepTheListRunInTheChain) {
    Items items(profile);
    Other after(profile);
    Item* a = items.addStruct();
    Item* c = items.addStruct();
    Item* b = items.insertStruct(0);
    a->rank.set(1);
    b->rank.set(2);
    c->rank.set(3);
    auto order = [&] {
        std::string text;
        for (Item* item = items.first(); item; item = static_cast<Item*>(item->getNext()))
            text += std::to_string(item->rank.get());
        return text;
    };
    EXPECT_EQ(order(), "123");
    items.moveAfter(a, c);  // b goes after c
    EXPECT_EQ(order(), "132");
    items.moveAfter(b, a);  // b is the tail: nothing
    EXPECT_EQ(order(), "132");
    after.value.set(9);
    ASSERT_TRUE(profile.save());
    RawDb raw(dbFile());
    EXPECT_EQ(raw.value("SELECT count(*) FROM Item"), "3");
    EXPECT_EQ(raw.value("SELECT Field0 FROM Other"), "9");
}

TEST_F(ProfileTest, AFailedWriteStaysPendingAndSucceedsAtTheNextSave) {
    Sample sample(profile);
    sample.number.set(1);
    ASSERT_TRUE(profile.save());

    // The connection refuses writes, as on a read-only file.
    {
        // The connection is used under the profile's lock, the same lock that the autosave test
        // holds to keep a save from running.
        navsys::CCriticalSectionLock lock(profile.lock());
        ASSERT_TRUE(profile.database().exec("PRAGMA query_only=1"));
    }
    // With writes refused, save returns false. Every changed flag stays set and the file keeps 1,
    // so the next save after re-enabling writes 2.
    sample.number.set(2);
    EXPECT_FALSE(profile.save());
    EXPECT_TRUE(sample.isChanged());
    EXPECT_TRUE(sample.number.isChanged());
    EXPECT_TRUE(profile.isChanged());
    RawDb raw(dbFile());
    EXPECT_EQ(raw.value("SELECT Field0 FROM Sample"), "1");

    {
        navsys::CCriticalSectionLock lock(profile.lock());
        ASSERT_TRUE(profile.database().exec("PRAGMA query_only=0"));
    }
    EXPECT_TRUE(profile.save());
    EXPECT_FALSE(sample.isChanged());
    EXPECT_EQ(raw.value("SELECT Field0 FROM Sample"), "2");
}

// The reader's open transaction makes COMMIT fail. The whole save is undone: both records stay
// changed, and Other's id returns to 0, so the later save inserts it exactly once.
TEST_F(ProfileTest, AFailedCommitLeavesEveryRecordPending) {
    Sample sample(profile);
    Other other(profile);
    sample.number.set(1);
    ASSERT_TRUE(profile.save());

    // A reader in the middle of a transaction keeps COMMIT from writing.
    RawDb reader(dbFile());
    ASSERT_TRUE(reader.exec("BEGIN"));
    ASSERT_EQ(reader.value("SELECT Field0 FROM Sample"), "1");
    sample.number.set(2);
    other.value.set(3);
    EXPECT_FALSE(profile.save());
    EXPECT_TRUE(sample.number.isChanged());
    EXPECT_TRUE(other.isChanged());
    EXPECT_EQ(other.getId(), 0);  // the insert was rolled back
    ASSERT_TRUE(reader.exec("COMMIT"));

    EXPECT_TRUE(profile.save());
    RawDb raw(dbFile());
    EXPECT_EQ(raw.value("SELECT Field0 FROM Sample"), "2");
    EXPECT_EQ(raw.value("SELECT Field0 FROM Other"), "3");
    EXPECT_EQ(raw.value("SELECT count(*) FROM Other"), "1");
}

// The clock is installed before the period is set, and awaitWait(1) makes sure the thread is
// waiting before time moves. The advances show a period of 120 equals 120000 ms: 119999 ms does
// not end it and 1 more does.
TEST_F(ProfileTest, AutosaveSkipsAPeriodWhileTheLockIsBusy) {
    navsys::TRefPtr<ManualClock> clock(new ManualClock);
    profile.setAutosaveClock(clock.get());
    Sample sample(profile);
    sample.number.set(11);
    profile.setAutosavePeriod(120);
    clock->awaitWait(1);
    RawDb raw(dbFile());

    clock->advance(119999);  // not yet a period
    {
        navsys::CCriticalSectionLock busy(profile.lock());
        clock->advance(1);  // the period ends while another thread holds the lock
        // Waiting for the second wait while still holding the lock shows that the autosave skipped
        // this period instead of blocking on the lock; a blocked thread would never reach it.
        clock->awaitWait(2);
    }
    EXPECT_FALSE(raw.hasTable("Sample"));
    EXPECT_TRUE(sample.isChanged());

    clock->advance(120000);
    clock->awaitWait(3);
    EXPECT_EQ(raw.value("SELECT Field0 FROM Sample"), "11");
    EXPECT_FALSE(sample.isChanged());

    // After the autosave stops, no amount of clock time writes the 12.
    profile.setAutosavePeriod(-1);  // returns once the thread has ended
    sample.number.set(12);
    clock->advance(1000000);
    EXPECT_EQ(raw.value("SELECT Field0 FROM Sample"), "11");
}

// reset is called while an autosave period is set. Afterwards the file reads back empty, saves
// return false and write nothing, and the in-memory value 4 is still returned.
TEST_F(ProfileTest, ResetDeletesTheFileAndLaterSavesWriteNothing) {
    Sample sample(profile);
    sample.number.set(3);
    ASSERT_TRUE(profile.save());
    profile.setAutosavePeriod(120);
    profile.reset();
    EXPECT_FALSE(profile.isOpen());
    EXPECT_TRUE(testing_support::read_file(dbFile()).empty());
    sample.number.set(4);
    EXPECT_FALSE(profile.save());
    EXPECT_EQ(sample.number.get(), 4);
    EXPECT_TRUE(testing_support::read_file(dbFile()).empty());
}

TEST_F(ProfileTest, AStandaloneRecordSaveWritesThatRecordAlone) {
    Sample sample(profile);
    Other other(profile);
    sample.number.set(8);
    other.value.set(9);
    // A record's own save fails until a profile save has created the profile row.
    EXPECT_FALSE(sample.save());  // no profile row yet: it waits for a save
    ASSERT_TRUE(profile.save());
    other.value.set(10);
    sample.number.set(11);
    // Saving other alone leaves sample's 11 unwritten: Sample still holds 8 and stays changed.
    EXPECT_TRUE(other.save());
    RawDb raw(dbFile());
    EXPECT_EQ(raw.value("SELECT Field0 FROM Other"), "10");
    EXPECT_EQ(raw.value("SELECT Field0 FROM Sample"), "8");
    EXPECT_TRUE(sample.isChanged());
}

TEST_F(ProfileTest, ANameChangeIsWrittenAtTheNextSave) {
    ASSERT_TRUE(profile.save());
    profile.setName("driver");
    ASSERT_TRUE(profile.save());
    RawDb raw(dbFile());
    EXPECT_EQ(raw.value("SELECT name FROM Profiles WHERE id=1"), "driver");
}

// The settings of generation g: every field derives from g, so a mix of two
// generations shows.
struct Generation {
    // Example for g=4: number 4, real 4.5, text "gen4", and item ranks 40, 41, 42 for indexes 0 to
    // 2.
    static void apply(Sample& sample, Items& items, int g) {
        sample.number.set(g);
        sample.real.set(g + 0.5);
        sample.text.set(CString(("gen" + std::to_string(g)).c_str()));
        for (int i = 0; i < items.getCount(); ++i)
            items.getAt(i)->rank.set(g * 10 + i);
    }
    // The generation the record and the list agree on; -1 for a mix.
    static int read(Sample& sample, Items& items) {
        // real is compared as a float because that is the type the field returns. Any mismatch, or
        // a list not exactly three long, means two generations are mixed.
        const int g = sample.number.get();
        if (sample.real.get() != static_cast<float>(g + 0.5) ||
            sample.text.get() != CString(("gen" + std::to_string(g)).c_str()) || items.getCount() != 3)
            return -1;
        for (int i = 0; i < items.getCount(); ++i)
            if (items.getAt(i)->rank.get() != g * 10 + i)
                return -1;
        return g;
    }
};

// Saves generations 1, 2, 3 ... for ever, reporting each one saved on the pipe.
[[noreturn]] void saveGenerationsForever(int report) {
    // _exit ends the forked copy without running the test process's exit handlers. Codes 3, 4 and
    // 5 tell a mixed start, a failed save and a failed report apart.
    CProfile profile;
    profile.Init("settings.db");
    Sample sample(profile);
    Items items(profile);
    items.load();
    int g = Generation::read(sample, items);
    if (g < 0)
        _exit(3);
    for (;;) {
        ++g;
        Generation::apply(sample, items, g);
        if (!profile.save())
            _exit(4);
        // Each generation is reported only after its save returned, so the parent's last value
        // read is never ahead of the file.
        if (write(report, &g, sizeof g) != static_cast<ssize_t>(sizeof g))
            _exit(5);
    }
}

TEST_F(ProfileTest, KilledWhileSavingLeavesExactlyOneSavedGeneration) {
    {
        Sample sample(profile);
        Items items(profile);
        for (int i = 0; i < 3; ++i)
            items.addStruct();
        Generation::apply(sample, items, 0);
        ASSERT_TRUE(profile.save());
    }
    // A fixed seed makes the kill timings repeat from run to run.
    std::mt19937 random(20100203);
    int lastSaved = 0;
    for (int round = 0; round < 120; ++round) {
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(report[0]);
            saveGenerationsForever(report[1]);
        }
        // Closing the parent's write end lets read() return end-of-file once the child dies, so
        // the drain loop below ends.
        close(report[1]);
        // Let a few saves complete, then kill at a random moment of the next.
        const int wanted = 1 + static_cast<int>(random() % 3);
        // If the child reports nothing before the kill, the generation found last round stands in
        // as the expected lower bound.
        int saved = lastSaved;
        for (int seen = 0; seen < wanted && read(report[0], &saved, sizeof saved) == sizeof saved; ++seen) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 1500));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // A status other than killed means the child exited on its own with code 3, 4 or 5.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saver ended by itself, status " << status;
        while (read(report[0], &saved, sizeof saved) == sizeof saved) {
        }
        close(report[0]);

        CProfile reader;
        open(reader);
        Sample sample(reader);
        Items items(reader);
        items.load();
        const int found = Generation::read(sample, items);
        // The file must hold the last reported generation or the one after it. That later
        // generation can have committed before its report was written.
        ASSERT_GE(found, saved) << "after kill " << round;
        ASSERT_LE(found, saved + 1) << "after kill " << round;
        lastSaved = found;
    }
}

}  // namespace
