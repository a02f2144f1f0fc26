/*
 * Tests CFileWinCE, which opens a system-form path with flag bits and then reads, writes, seeks
 * and reports sizes through the CFile interface. Failures return -1 or false and write one line to
 * the log. LogCapture collects those lines so the tests can count exact messages.
 */
#include "NSFile.h"

#include "log_capture.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

using navsys::CFile;
using navsys::CFileWinCE;
using navsys::CString;
using testing_support::LogCapture;
using testing_support::TempDir;

// The system form of a POSIX path: backslashes.
CString sys(const std::string& posix)
{
    // Swaps every forward slash for a backslash, e.g. /tmp/a/f.bin becomes \tmp\a\f.bin.
    std::string s = posix;
    for (char& c : s) {
        if (c == '/') {
            c = '\\';
        }
    }
    return CString(s.c_str());
}

TEST(CFileWinCE, OpenModesCreateTruncateOrRefuseAsTheFlagsSay)
{
    struct Case {
        const char* name;
        bool exists;
        int flags;
        bool opens;
        int64_t sizeAfter;
    };
    // Flags are sums of bits whose meaning the case names spell out. sizeAfter is the file size
    // expected afterwards; for a file that did not exist, a refused open must leave it reading as
    // empty.
    const Case cases[] = {
        {"read missing", false, 1, false, -1},
        {"read, open always, missing", false, 1 + 64, true, 0},
        {"write, create always, existing", true, 2 + 32, true, 0},
        {"write, create new, existing", true, 2 + 16, false, 100},
        {"write, create new, missing", false, 2 + 16, true, 0},
        {"read write existing", true, 1 + 2, true, 100},
        {"hidden flag, create always", false, 2 + 4 + 32, true, 0},
        {"create new wins over create always", true, 2 + 16 + 32, false, 100},
    };
    LogCapture::instance().clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh directory, so an earlier case's file cannot leak into the next.
        TempDir dir;
        const std::string path = dir.file("f.bin");
        if (c.exists) {
            dir.write("f.bin", std::string(100, 'x'));
        }
        CFileWinCE file;
        EXPECT_EQ(file.open(sys(path), c.flags), c.opens);
        EXPECT_EQ(file.isOpen(), c.opens);
        if (c.opens) {
            EXPECT_EQ(file.size64(), c.sizeAfter);
            file.close();
            EXPECT_FALSE(file.isOpen());
        } else {
            // A refused open must leave the file as it was: 100 bytes if it existed, nothing
            // otherwise.
            EXPECT_EQ(static_cast<int64_t>(testing_support::read_file(path).size()), c.exists ? c.sizeAfter : 0);
            char line[600];
            // The log line carries the path, the flags in hexadecimal and the error code, and it
            // must appear exactly once.
            std::snprintf(line, sizeof line, "CFileWinCE::open(%s, %x): failed (%d)", sys(path).c_str(), c.flags,
                          file.lastError());
            EXPECT_EQ(LogCapture::instance().count(line), 1u) << line;
            EXPECT_NE(file.lastError(), 0);
        }
    }
}

TEST(CFileWinCE, AnOpenFileIsNotReopenedElsewhere)
{
    TempDir dir;
    const std::string a = dir.write("a.txt", "first");
    CFileWinCE file;
    ASSERT_TRUE(file.open(sys(a), 1));
    // Opening an object that is already open reports success but keeps the first file, so the
    // reads that follow return its contents.
    EXPECT_TRUE(file.open(sys(dir.file("missing")), 1));
    char buffer[8] = {};
    EXPECT_EQ(file.read(buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "first");
    EXPECT_EQ(file.read(buffer, sizeof buffer), 0);  // end of file
    file.close();
}

TEST(CFileWinCE, ReadsWritesAndSeeksReportPositionsAndFailures)
{
    TempDir dir;
    const CString path = sys(dir.file("rw.bin"));
    CFileWinCE file;
    ASSERT_TRUE(file.open(path, CFile::modeRead | CFile::modeWrite | CFile::modeCreateAlways));
    EXPECT_EQ(file.write("0123456789", 10), 10);
    // Origin 2 counts from the end (10), origin 1 from the current position (10 - 4 = 6), and
    // origin 0 from the start.
    EXPECT_EQ(file.seek64(0, 2), 10);
    EXPECT_EQ(file.seek64(-4, 1), 6);
    char buffer[4];
    EXPECT_EQ(file.read(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(file.seek32(2, 0), 2u);
    EXPECT_EQ(file.read(buffer, 1), 1);
    EXPECT_EQ(buffer[0], '2');
    EXPECT_TRUE(file.flush());
    LogCapture::instance().clear();
    // A position before the start fails with -1 and logs the error once.
    EXPECT_EQ(file.seek64(-100, 0), -1);
    EXPECT_EQ(LogCapture::instance().count("CFileWinCE::seek(-100, 0): failed (22)"), 1u);
    file.close();

    ASSERT_TRUE(file.open(path, CFile::modeRead));
    // Writing through a read-only open fails and logs one line starting with the method name.
    EXPECT_EQ(file.write("x", 1), -1);
    EXPECT_EQ(LogCapture::instance().count("CFileWinCE::write("), 1u);
    file.close();
    // After close, every operation reports failure.
    EXPECT_EQ(file.read(buffer, 1), -1);
    EXPECT_EQ(file.size64(), -1);
    EXPECT_FALSE(file.flush());
}

TEST(CFileWinCE, SizeAndSeekBeyondFourGigabytesKeepTheLowWord)
{
    TempDir dir;
    const std::string path = dir.file("big.bin");
    CFileWinCE file;
    ASSERT_TRUE(file.open(sys(path), CFile::modeWrite | CFile::modeCreateAlways));
    // Grows the file past 4 GiB outside the open object, to 2^32 + 5 bytes.
    ASSERT_EQ(truncate(path.c_str(), (1LL << 32) + 5), 0);  // sparse: takes no disk space
    EXPECT_EQ(file.size64(), (1LL << 32) + 5);
    // size32 keeps only the low 32 bits, so 2^32 + 5 gives 5.
    EXPECT_EQ(file.size32(), 5u);
    EXPECT_EQ(file.seek64(0, 2), (1LL << 32) + 5);
    EXPECT_EQ(file.seek32(0xFFFFFFFFu, 0), 0xFFFFFFFFu);  // a valid position, not a failure
    file.close();
}

TEST(CFile, CloseAndDeleteHandlesNullClosedAndOpenFiles)
{
    TempDir dir;
    // closeAndDelete accepts null, a never-opened object and an open one alike.
    CFile::closeAndDelete(nullptr);
    CFile::closeAndDelete(new CFileWinCE);
    auto* open = new CFileWinCE;
    ASSERT_TRUE(open->open(sys(dir.file("x")), CFile::modeWrite | CFile::modeOpenAlways));
    CFile::closeAndDelete(open);
}

}  // namespace
