/*
 * Checks CFilePath, which stores paths with backslash separators and turns any slashes it is given
 * into backslashes. Also checks CDirEnumerator, which lists a folder filtered by extension masks.
 * Text operations run on literal paths. makeRelative and the enumerator run against a real
 * temporary tree, with the application directory pointed at that tree so relative paths resolve
 * inside it; the previous directory is restored afterwards.
 */
#include "NSFilePath.h"

#include "NSFileSystem.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using navsys::CDirEnumerator;
using navsys::CFilePath;
using navsys::CString;

// The system form of a POSIX path: "/tmp/x" is "\tmp\x".
std::string systemPath(std::string posix) {
    std::replace(posix.begin(), posix.end(), '/', '\\');
    return posix;
}

// Applies edit to a path built from the given text and returns the result, so mutating calls fit
// into the case table.
CFilePath edited(const char* path, const std::function<void(CFilePath&)>& edit) {
    CFilePath p(path);
    edit(p);
    return p;
}

TEST(FilePath, PartsAndJoinsFollowTheBackslashes) {
    // Notable rows: removeFileName on "\f" drops the leading backslash too. extension looks only
    // past the last backslash and is empty after a final dot. append never merges backslashes,
    // while setFileName given a leading backslash yields a single one.
    struct Case {
        const char* name;
        CString result;
        const char* expected;
    } cases[] = {
        {"slashes turned", CFilePath("a/b/c"), "a\\b\\c"},
        {"fileName plain", CFilePath("name.txt").fileName(), "name.txt"},
        {"fileName after trailing backslash", CFilePath("\\dir\\").fileName(), ""},
        {"fileName of root entry", CFilePath("\\a").fileName(), "a"},
        {"removeFileName plain", edited("name.txt", [](CFilePath& p) { p.removeFileName(); }), ""},
        {"removeFileName nested", edited("\\dir\\f", [](CFilePath& p) { p.removeFileName(); }), "\\dir"},
        {"removeFileName root entry", edited("\\f", [](CFilePath& p) { p.removeFileName(); }), ""},
        {"directory", CFilePath("\\d\\\xD0\xBF.txt").directory(), "\\d"},
        {"extension", CFilePath("\\maps\\world.map").extension(), "map"},
        {"extension of a dotted folder", CFilePath("\\my.dir\\file").extension(), ""},
        {"extension after a final dot", CFilePath("archive.").extension(), ""},
        {"extension of a dot file", CFilePath(".props").extension(), "props"},
        {"append to empty", edited("", [](CFilePath& p) { p.append("x"); }), "x"},
        {"append adds a backslash", edited("\\a", [](CFilePath& p) { p.append("x"); }), "\\a\\x"},
        {"append keeps both backslashes", edited("\\a\\", [](CFilePath& p) { p.append("\\x"); }), "\\a\\\\x"},
        {"append nothing", edited("\\a", [](CFilePath& p) { p.append(""); }), "\\a"},
        {"append with slashes", edited("\\a", [](CFilePath& p) { p.append("b/c"); }), "\\a\\b\\c"},
        {"setFileName", edited("\\d\\a.txt", [](CFilePath& p) { p.setFileName("b.txt"); }), "\\d\\b.txt"},
        {"setFileName without folder", edited("a.txt", [](CFilePath& p) { p.setFileName("b.txt"); }), "b.txt"},
        {"setFileName empty", edited("\\d\\a.txt", [](CFilePath& p) { p.setFileName(""); }), "\\d"},
        {"setFileName with backslash", edited("\\d\\a", [](CFilePath& p) { p.setFileName("\\b"); }), "\\d\\b"},
        {"setExtension", edited("\\d\\a.txt", [](CFilePath& p) { p.setExtension("db"); }), "\\d\\a.db"},
        {"setExtension on dotted folder", edited("\\my.dir\\f", [](CFilePath& p) { p.setExtension("x"); }),
         "\\my.dir\\f.x"},
        {"addExtension empty", edited("\\a", [](CFilePath& p) { p.addExtension(""); }), "\\a"},
        {"removeExtension", edited("\\a.b\\c.d.e", [](CFilePath& p) { p.removeExtension(); }), "\\a.b\\c.d"},
        {"firstComponent", CFilePath::firstComponent("a\\b"), "a"},
        {"firstComponent whole", CFilePath::firstComponent("ab"), "ab"},
        {"firstComponent absolute", CFilePath::firstComponent("\\a"), ""},
        {"dropFirstComponent", edited("a\\b\\c", [](CFilePath& p) { p.dropFirstComponent(); }), "b\\c"},
        {"dropFirstComponent whole", edited("abc", [](CFilePath& p) { p.dropFirstComponent(); }), ""},
        {"dropFirstComponent absolute", edited("\\a", [](CFilePath& p) { p.dropFirstComponent(); }), "a"},
    };
    // byteSize counts the terminating zero, so it must equal the text length plus one after every
    // edit.
    for (const Case& c : cases) {
        EXPECT_STREQ(c.result.c_str(), c.expected) << c.name;
        EXPECT_EQ(c.result.byteSize(), std::string(c.expected).size() + 1) << c.name;
    }
}

TEST(FilePath, SourceStringKeepsItsSlashes) {
    // Conversion happens in the path's own text, so the source string keeps its slashes both after
    // construction and after assignment.
    const CString source("a/b/c");
    const CFilePath path(source);
    EXPECT_STREQ(path.c_str(), "a\\b\\c");
    EXPECT_STREQ(source.c_str(), "a/b/c");
    CFilePath assigned;
    assigned = source;
    EXPECT_STREQ(assigned.c_str(), "a\\b\\c");
    const CFilePath copy(path);
    EXPECT_EQ(copy.c_str(), path.c_str());  // a path copy shares the text
}

class FilePathTree : public ::testing::Test {
protected:
    // Builds A, A/B, A/D and X, with A/file.txt inside; a failed mkdir ends SetUp and the test
    // with it.
    void SetUp() override {
        for (const char* folder : {"A", "A/B", "A/D", "X"})
            ASSERT_EQ(::mkdir(dir_.file(folder).c_str(), 0755), 0);
        dir_.write("A/file.txt", "x");
        root_ = systemPath(dir_.path());
        // The previous application directory is kept so TearDown can restore it for later tests.
        previous_ = navsys::CFileSystem::instance().getAppDirectory();
        navsys::CFileSystem::instance().setAppDirectory(CFilePath(root_.c_str()));
    }
    void TearDown() override { navsys::CFileSystem::instance().setAppDirectory(previous_); }

    // Builds an absolute system-form path under the temporary root.
    CFilePath inTree(const char* relative) const { return CFilePath((root_ + "\\" + relative).c_str()); }

    testing_support::TempDir dir_;
    std::string root_;
    CFilePath previous_;
};

TEST_F(FilePathTree, MakeRelativeClimbsOutOfTheBase) {
    // Worked row: X\f seen from A\B shares only the root, so two ".." steps climb out of B and
    // then A before X\f is added.
    struct Case {
        CFilePath path;
        CFilePath base;
        const char* expected;
    } cases[] = {
        {inTree("A\\B\\f.txt"), inTree("A\\D"), "..\\B\\f.txt"},
        {inTree("A\\f.txt"), inTree("A"), "f.txt"},
        {inTree("X\\f"), inTree("A\\B"), "..\\..\\X\\f"},
        {inTree("A"), inTree("A\\B"), ".."},
        {inTree("A"), inTree("A"), ""},
        {inTree("A\\B\\g"), inTree("A\\file.txt"), "B\\g"},  // a file base counts by its folder
        {CFilePath("A\\B\\f.txt"), CFilePath("A\\D"), "..\\B\\f.txt"},  // relative to the application directory
    };
    // makeRelative edits the path in place, so its text is saved first for the failure message.
    for (Case& c : cases) {
        const std::string before = c.path.c_str();
        c.path.makeRelative(c.base);
        EXPECT_STREQ(c.path.c_str(), c.expected) << before << " from " << c.base.c_str();
    }
}

// Returns the names sorted, so the result does not depend on enumeration order; directories get a
// trailing "/" and hidden entries get " hidden".
std::vector<std::string> listed(const CFilePath& directory, const char* masks, bool filesOnly) {
    std::vector<std::string> names;
    for (CDirEnumerator it(directory, masks, filesOnly); it.hasCurrent(); it.next()) {
        // Each entry's currentPath must be its folder joined to its name by a single backslash.
        EXPECT_EQ(CString(it.currentPath()), CString((std::string(directory.c_str()) + "\\" + it.currentName().c_str()).c_str()));
        // The parent entry is skipped when it is reported, so it stays out of the expected lists.
        if (CString("..") == it.currentName())
            continue;
        names.emplace_back(std::string(it.currentName().c_str()) + (it.isDirectory() ? "/" : "") +
                           (it.isHidden() ? " hidden" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(FilePathTree, EnumeratorFiltersByExtensionMasks) {
    testing_support::TempDir media;
    // Names vary in case and in dots: ".hid.ogg" starts with a dot and is reported hidden, and
    // "mp3" has no extension at all.
    for (const char* name : {"A.MP3", "b.ogg", "c.wav", "mp3", "\xD0\xBF\xD0\xB5\xD1\x81\xD0\xBD\xD1\x8F.Mp3", ".hid.ogg"})
        media.write(name, "");
    ASSERT_EQ(::mkdir(media.file("sub.mp3").c_str(), 0755), 0);
    const CFilePath folder(systemPath(media.path()).c_str());
    const std::string song = "\xD0\xBF\xD0\xB5\xD1\x81\xD0\xBD\xD1\x8F.Mp3";

    // Masks are extensions split by "|" and matched regardless of case, so "A.MP3" matches "mp3".
    // The empty alternative in "txt|" matches the file with no extension, and "*" and "" keep
    // every file. With filesOnly false, folders are listed whatever the mask, so "sub.mp3" appears
    // under "wav".
    struct Case {
        const char* masks;
        bool filesOnly;
        std::vector<std::string> expected;
    } cases[] = {
        {"mp3|ogg", true, {".hid.ogg hidden", "A.MP3", "b.ogg", song}},
        {"txt|", true, {"mp3"}},
        {"*", true, {".hid.ogg hidden", "A.MP3", "b.ogg", "c.wav", "mp3", song}},
        {"", true, {".hid.ogg hidden", "A.MP3", "b.ogg", "c.wav", "mp3", song}},
        {"wav", false, {"c.wav", "sub.mp3/"}},
    };
    for (Case& c : cases) {
        std::sort(c.expected.begin(), c.expected.end());
        EXPECT_EQ(listed(folder, c.masks, c.filesOnly), c.expected) << c.masks << " files only " << c.filesOnly;
    }
}

TEST_F(FilePathTree, EnumeratorOverAMissingFolderHasNoEntry) {
    CDirEnumerator missing(inTree("nothing\\here"), "*", false);
    EXPECT_FALSE(missing.hasCurrent());
    // Calling next on an enumerator with no entry leaves it empty.
    missing.next();
    EXPECT_FALSE(missing.hasCurrent());
    // A relative folder resolves against the application directory, and A holds only file.txt as a
    // file.
    CDirEnumerator relative(CFilePath("A"), "", true);  // from the application directory
    ASSERT_TRUE(relative.hasCurrent());
    EXPECT_STREQ(relative.currentName().c_str(), "file.txt");
}

}  // namespace
