/*
 * Exercises CFileSystem's path, directory and file helpers and the directory listing against a
 * real temporary tree. Paths are written in the system form with backslashes. Relative paths
 * resolve against a process-wide application directory. The AppDirectory guard swaps that
 * directory in for one test and puts the old one back when it goes out of scope, so tests cannot
 * disturb each other. Most checks are tables of input and expected output run in a loop, with each
 * failure tagged by its input.
 */
#include "NSFileSystem.h"

#include "NSFile.h"
#include "NSFilePath.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using navsys::CFile;
using navsys::CFilePath;
using navsys::CFileSystem;
using navsys::CString;
using testing_support::TempDir;

// Builds a path from a POSIX string; reading it back through text gives its system form, which is
// what the tests compare against.
CFilePath sys(const std::string& posix) { return CFilePath(posix.c_str()); }

std::string text(const CString& s) { return s.c_str(); }

// Sets the application directory for one test and restores it afterwards.
class AppDirectory {
public:
    // Reads the current directory before replacing it, so the destructor can restore it even if
    // the test fails midway.
    explicit AppDirectory(const CFilePath& directory) : saved_(CFileSystem::instance().getAppDirectory())
    {
        CFileSystem::instance().setAppDirectory(directory);
    }
    ~AppDirectory() { CFileSystem::instance().setAppDirectory(saved_); }
    // Copying is deleted so that only one guard restores a given saved directory.
    AppDirectory(const AppDirectory&) = delete;
    AppDirectory& operator=(const AppDirectory&) = delete;

private:
    CFilePath saved_;
};

TEST(CFileSystem, AppDirectoryIsTheProgramsFolderInSystemForm)
{
    char exe[4096];
    // readlink writes no terminating zero, so one byte is held back and the string is built from
    // the returned length n.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    std::string folder(exe, static_cast<size_t>(n));
    // Cuts from the last slash to keep only the folder, e.g. /usr/bin/tests becomes /usr/bin.
    folder.erase(folder.rfind('/'));
    EXPECT_EQ(text(CFileSystem::instance().getAppDirectory()), text(sys(folder)));
    CFilePath viaModule;
    CFileSystem::instance().GetModuleDirectory(viaModule);
    EXPECT_EQ(text(viaModule), text(sys(folder)));
    EXPECT_TRUE(CFileSystem::instance().setAppDirectory(CFilePath()));  // empty: no change
    EXPECT_EQ(text(CFileSystem::instance().getAppDirectory()), text(sys(folder)));
}

TEST(CFileSystem, MakeAbsolutePutsRelativePathsBehindTheAppDirectory)
{
    AppDirectory app("\\Storage Card\\nav");
    // An empty path becomes the application directory with a trailing backslash, and forward
    // slashes turn into backslashes; anything starting with a backslash is already absolute and
    // passes through unchanged, even the bare root.
    const char* cases[][2] = {
        {"", "\\Storage Card\\nav\\"},
        {"maps\\a.db", "\\Storage Card\\nav\\maps\\a.db"},
        {"maps/b.db", "\\Storage Card\\nav\\maps\\b.db"},
        {"\\Windows\\x.txt", "\\Windows\\x.txt"},
        {"\\", "\\"},
    };
    for (const auto& c : cases) {
        CFilePath path(c[0]);
        CFileSystem::MakeAbsolute(path);
        EXPECT_EQ(text(path), c[1]) << c[0];
    }
}

TEST(CFileSystem, MakeRelativeMeasuresFromTheAppDirectoryOrAGivenBase)
{
    TempDir dir;
    // The files are created so that every path below names something that exists on disk.
    dir.write("A/D/x", "");
    dir.write("A/B/f.txt", "");
    const std::string root = text(sys(dir.path()));
    AppDirectory app(CFilePath((root + "\\A").c_str()));
    // Each suffix is appended to root\A and measured from the application directory root\A; the
    // empty suffix names the directory itself and gives an empty path.
    const char* relativeToApp[][2] = {
        {"\\B\\f.txt", "B\\f.txt"},
        {"\\D", "D"},
        {"", ""},
    };
    for (const auto& c : relativeToApp) {
        CFilePath path((root + "\\A" + c[0]).c_str());
        CFileSystem::MakeRelative(path);
        EXPECT_EQ(text(path), c[1]) << c[0];
    }
    CFilePath path((root + "\\A\\B\\f.txt").c_str());
    // With an explicit base of root\A\D the path must climb one level first, hence the leading
    // ..\.
    CFileSystem::MakeRelative(path, CFilePath((root + "\\A\\D").c_str()));
    EXPECT_EQ(text(path), "..\\B\\f.txt");
}

TEST(CFileSystem, PathPredicatesAnswerWithoutThePlatform)
{
    struct Case {
        const char* path;
        bool driveName;
        bool wildcards;
        const char* device;
    };
    // 'C:' is a drive name while 'COM1:' is not, yet both give the part before the colon as the
    // device. 'ä:' counts as a drive name although the letter takes two bytes in UTF-8. A lone ':'
    // or a path without a colon gives an empty device, and only '*' and '?' count as wildcards.
    const Case cases[] = {
        {"C:", true, false, "C"},           {"COM1:", false, false, "COM1"}, {"\\a\\b", false, false, ""},
        {"\\maps\\*.db", false, true, ""},  {"a?c", false, true, ""},        {"", false, false, ""},
        {"ä:", true, false, "ä"},           {":", false, false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CFileSystem::IsDriveName(CString(c.path)), c.driveName) << c.path;
        EXPECT_EQ(CFileSystem::hasWildcards(CString(c.path)), c.wildcards) << c.path;
        // None of these inputs is a drive root.
        EXPECT_FALSE(CFileSystem::isDriveRoot(CString(c.path)));
        CFilePath device(c.path);
        CFileSystem::devicePart(device);
        EXPECT_EQ(text(device), c.device) << c.path;
    }
    // Case is folded letter by letter: Cyrillic compares equal across case, but ß does not match
    // the two letters SS.
    EXPECT_EQ(CFileSystem::comparePaths("\\Maps\\Straße", "\\MAPS\\STRASSE") == 0, false);
    EXPECT_EQ(CFileSystem::comparePaths("\\Maps\\Карта", "\\MAPS\\КАРТА"), 0);
    // Ordering ignores case too: 'a' sorts before 'B' and 'b' after 'A'.
    EXPECT_LT(CFileSystem::comparePaths("\\a", "\\B"), 0);
    EXPECT_GT(CFileSystem::comparePaths("\\b", "\\A"), 0);
    CString slashed("a/b/c");
    CFileSystem::normaliseSeparators(slashed);
    EXPECT_EQ(text(slashed), "a\\b\\c");
}

TEST(CFileSystem, IsDirectoryIgnoresTrailingBackslashesAndRefusesWildcards)
{
    TempDir dir;
    dir.write("file.txt", "x");
    dir.write("sub/inner.txt", "x");
    const std::string root = text(sys(dir.path()));
    struct Case {
        std::string path;
        bool directory;
        bool exists;
    };
    // Any number of trailing backslashes is ignored for a directory, but a file with one does not
    // exist. A path with wildcards is neither a directory nor existing, even when '?' would match
    // sub. The bare root is a directory; the empty path is neither.
    const Case cases[] = {
        {root, true, true},
        {root + "\\", true, true},
        {root + "\\sub\\\\\\", true, true},
        {root + "\\file.txt", false, true},
        {root + "\\file.txt\\", false, false},
        {root + "\\missing", false, false},
        {root + "\\su?", false, false},
        {root + "\\*", false, false},
        {"\\", true, true},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CFileSystem::IsDirectory(CFilePath(c.path.c_str())), c.directory) << c.path;
        EXPECT_EQ(CFileSystem::Exists(CFilePath(c.path.c_str())), c.exists) << c.path;
    }
}

TEST(CFileSystem, CreateCopyMoveAndRemoveWorkOnRealFiles)
{
    TempDir dir;
    // Relative names below resolve inside the temporary directory.
    AppDirectory app(sys(dir.path()));
    // A trailing backslash is accepted.
    EXPECT_TRUE(CFileSystem::CreateDirectory("maps\\"));
    EXPECT_TRUE(CFileSystem::IsDirectory(sys(dir.file("maps"))));
    EXPECT_FALSE(CFileSystem::CreateDirectory("deep\\er"));  // no parents made
    EXPECT_FALSE(CFileSystem::CreateDirectory("maps"));      // exists
    dir.write("maps/a.db", "alpha");
    dir.write("maps/b.db", "beta");
    // Copy overwrites an existing target.
    EXPECT_TRUE(CFileSystem::Copy("maps\\a.db", "maps\\b.db"));
    EXPECT_EQ(testing_support::read_file(dir.file("maps/b.db")), "alpha");
    // Move refuses a target that already exists and leaves both files in place.
    EXPECT_FALSE(CFileSystem::Move("maps\\a.db", "maps\\b.db"));
    dir.write("maps/d.db", "delta");
    // Replace puts the source over an existing target and removes the source.
    EXPECT_TRUE(CFileSystem::Replace("maps\\d.db", "maps\\b.db"));
    EXPECT_EQ(testing_support::read_file(dir.file("maps/b.db")), "delta");
    EXPECT_FALSE(CFileSystem::Exists(sys(dir.file("maps/d.db"))));
    // nativePath resolves the relative name against the application directory and returns the
    // POSIX form.
    EXPECT_EQ(CFileSystem::nativePath("maps\\b.db"), dir.file("maps/b.db"));
    EXPECT_TRUE(CFileSystem::Move("maps\\a.db", "maps\\c.db"));
    EXPECT_FALSE(CFileSystem::Exists(sys(dir.file("maps/a.db"))));
    EXPECT_FALSE(CFileSystem::Remove("maps\\c.db"));  // taken as given: not made absolute
    EXPECT_TRUE(CFileSystem::Remove(sys(dir.file("maps/c.db"))));
    EXPECT_FALSE(CFileSystem::Exists(sys(dir.file("maps/c.db"))));
}

TEST(CFileSystem, OpenFileAlwaysGivesAnObjectAndReadsRelativeToTheAppDirectory)
{
    TempDir dir;
    AppDirectory app(sys(dir.path()));
    dir.write("data/hello.txt", "hello");
    struct Case {
        const char* path;
        int mode;
        bool opens;
    };
    const Case cases[] = {
        {"data\\hello.txt", CFile::modeRead, true},
        {"data/hello.txt", CFile::modeRead, true},
        {"data\\missing.txt", CFile::modeRead, false},
        {"", CFile::modeRead, false},
        {"data\\new.txt", CFile::modeWrite | CFile::modeCreateAlways, true},
    };
    // OpenFile returns an object even when opening fails, so only isOpen tells the outcome and
    // each object is released with closeAndDelete.
    for (const Case& c : cases) {
        CFile* file = CFileSystem::OpenFile(c.path, c.mode);
        ASSERT_NE(file, nullptr) << c.path;
        EXPECT_EQ(file->isOpen(), c.opens) << c.path;
        CFile::closeAndDelete(file);
    }
    CFile* file = CFileSystem::OpenFile(CString("data\\hello.txt"), CFile::modeRead);
    char buffer[8];
    // Only the file's five bytes are read, although the buffer holds eight.
    EXPECT_EQ(file->read(buffer, sizeof buffer), 5);
    EXPECT_EQ(file->size32(), 5u);
    CFile::closeAndDelete(file);
    EXPECT_TRUE(CFileSystem::Exists(sys(dir.file("data/new.txt"))));
}

TEST(CFileSystem, TempPathIsTheSystemTemporaryFolder)
{
    const char* tmp = getenv("TMPDIR");
    // TMPDIR counts only when it is an absolute path; otherwise /tmp is expected.
    const std::string expected = tmp && *tmp == '/' ? tmp : "/tmp";
    std::string got = text(CFileSystem::getTempPath());
    ASSERT_FALSE(got.empty());
    // The returned path must end in a backslash; it is stripped from both sides before comparing,
    // since the expected form may or may not carry one.
    EXPECT_EQ(got.back(), '\\');
    got.pop_back();
    std::string want = text(sys(expected));
    if (!want.empty() && want.back() == '\\') {
        want.pop_back();
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(text(CFileSystem::GetTempPath()), text(CFileSystem::getTempPath()));
}

// One listing result: the kind bits and the size reported for an entry.
struct Entry {
    int32_t kind;
    uint64_t size;
};

// Walks a directory with CDirListing until next() returns false and keys each entry by its full
// system path, so the checks do not depend on the order in which entries arrive.
std::map<std::string, Entry> listing(const CFilePath& directory)
{
    std::map<std::string, Entry> found;
    navsys::CDirListing list(directory.c_str(), true);
    while (list.next()) {
        found[text(list.path())] = Entry{list.kind(), list.size()};
    }
    return found;
}

TEST(CDirListing, ListsARealTreeWithKindsSizesAndNonAsciiNames)
{
    TempDir dir;
    dir.write("a.txt", "12345");
    dir.write("Straßen.db", "xx");
    dir.write("日本/地図.map", "y");
    dir.write(".sub/inner", "");
    // The folder has a leading dot and is made read-only, and it is expected to report extra kind
    // bits on top of the directory value 2.
    chmod(dir.file(".sub").c_str(), 0555);  // read-only hidden folder
    const std::string root = text(sys(dir.path()));

    const auto found = listing(sys(dir.path()));
    // Four entries: the nested files are not listed, and the dot-named folder is.
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found.at(root + "\\a.txt").kind, 1);
    EXPECT_EQ(found.at(root + "\\a.txt").size, 5u);
    EXPECT_EQ(found.at(root + "\\Straßen.db").size, 2u);
    EXPECT_EQ(found.at(root + "\\日本").kind, 2);
    EXPECT_EQ(found.at(root + "\\.sub").kind, 2 + 8 + 16);
    // A trailing backslash on the directory gives the same entries, a non-ASCII folder can be
    // listed, and a missing folder yields nothing rather than failing.
    EXPECT_EQ(listing(CFilePath((root + "\\").c_str())).count(root + "\\a.txt"), 1u);
    EXPECT_EQ(listing(CFilePath((root + "\\日本").c_str())).count(root + "\\日本\\地図.map"), 1u);
    EXPECT_TRUE(listing(CFilePath((root + "\\missing").c_str())).empty());
    // Restores write permission on the folder, which removing its inner file requires.
    chmod(dir.file(".sub").c_str(), 0755);
}

TEST(CDirListing, FindStateGivesTheLastWriteTimeAsCalendarFields)
{
    TempDir dir;
    const std::string file = dir.write("t.txt", "x");
    // The first entry is the access time; the second is the modification time that findTime
    // reports.
    struct timespec times[2] = {{0, 0}, {951868799, 0}};  // 2000-02-29 23:59:59 UTC
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    navsys::SDirFind* search = CFileSystem::openFind(sys(dir.path()), false);
    ASSERT_TRUE(CFileSystem::findNext(search));
    int32_t t[9];
    CFileSystem::findTime(search, t);
    // The fields run seconds, minutes, hours, day of month, month counted from 1 (2 for February)
    // and years since 1900 (100 for 2000), followed by three fields expected to be zero.
    const int32_t expected[9] = {59, 59, 23, 29, 2, 100, 0, 0, 0};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(t[i], expected[i]) << i;
    }
    // The folder holds one file, so the search ends after it and stays ended on further calls.
    EXPECT_FALSE(CFileSystem::findNext(search));
    EXPECT_FALSE(CFileSystem::findNext(search));
    CFileSystem::closeFind(search);
    // Null searches are tolerated: closing does nothing and findNext reports no entry.
    CFileSystem::closeFind(nullptr);
    EXPECT_FALSE(CFileSystem::findNext(nullptr));
}

}  // namespace
