/*
 * Checks the POSIX-backed wince file layer against a temporary directory. Paths convert between
 * backslash system form in UTF-16 and slash POSIX form in UTF-8, and a lone surrogate makes
 * conversion fail with EILSEQ. Attributes follow from the file's kind, its write permission and a
 * leading dot. The five creation modes open, create or truncate as requested, and failures leave
 * EEXIST or ENOENT in last_error. Reads, writes, seeks, copy, move, replace, delete, directory
 * creation, disk space and pattern searches are checked against real files. Several checks read
 * last_error right after the failing call, so their order matters.
 */
#include "wince/wince_file.h"
#include "wince/wince_kernel.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <sys/stat.h>

namespace {

using testing_support::TempDir;

// Converts the slash paths that TempDir returns into the backslash UTF-16 form that the wince
// calls take.
std::u16string sys(const std::string& posix) { return wince::to_system_path(posix); }

TEST(WincePath, SystemAndPosixFormsConvertBothWays) {
    struct Case {
        std::u16string system;
        std::string posix;
    };
    const Case cases[] = {
        {u"\\home\\me\\x", "/home/me/x"},
        {u"\\", "/"},
        {u"maps\\a.db", "maps/a.db"},
        {u"\\tmp\\Карты\\straße.db", "/tmp/Карты/straße.db"},
        {u"\\data\\\U0001F697.txt", "/data/\U0001F697.txt"},
        {u"", ""},
    };
    // Each case is checked in both directions, so conversion must be lossless for non-ASCII and
    // four-byte UTF-8 names as well as for the empty path.
    for (const Case& c : cases) {
        std::string posix;
        ASSERT_TRUE(wince::to_posix_path(c.system.c_str(), posix));
        EXPECT_EQ(posix, c.posix);
        EXPECT_EQ(wince::to_system_path(c.posix), c.system);
    }
    // 0xD800 is a high surrogate followed by 'x' rather than a low surrogate, so it cannot be
    // decoded.
    const char16_t lone_surrogate[] = {u'\\', 0xD800, u'x', 0};
    std::string out = "unchanged";
    EXPECT_FALSE(wince::to_posix_path(lone_surrogate, out));
    EXPECT_EQ(wince::last_error(), static_cast<uint32_t>(EILSEQ));
    // On failure the output string is left exactly as it was, not partly filled.
    EXPECT_EQ(out, "unchanged");
}

TEST(WincePath, ModuleFileNameAndTempPathAreSystemPaths) {
    const std::u16string module = wince::module_file_name();
    ASSERT_FALSE(module.empty());
    EXPECT_EQ(module[0], u'\\');
    // The last component must be test_wince, the name of this test program.
    EXPECT_EQ(module.substr(module.rfind(u'\\') + 1), u"test_wince");

    // The original TMPDIR is saved so the test leaves the environment as it found it.
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    setenv("TMPDIR", "/var/tmp", 1);
    // The returned temp path ends in a separator: "/var/tmp" becomes "\var\tmp\".
    EXPECT_EQ(wince::temp_path(), u"\\var\\tmp\\");
    unsetenv("TMPDIR");
    // With TMPDIR unset, the temp path falls back to "\tmp\".
    EXPECT_EQ(wince::temp_path(), u"\\tmp\\");
    // When TMPDIR was not set at the start, the unsetenv call above has already restored that
    // state.
    if (old) {
        setenv("TMPDIR", saved.c_str(), 1);
    }
}

TEST(WinceFile, AttributesReflectKindPermissionAndDotNames) {
    TempDir dir;
    dir.write("plain.txt", "x");
    dir.write(".hidden", "x");
    dir.write("dir/inner", "x");
    const std::string ro = dir.write("ro.txt", "x");
    // Mode 0444 removes every write bit, which is expected to show up as attribute_readonly.
    chmod(ro.c_str(), 0444);
    struct Case {
        const char* name;
        uint32_t attributes;
    };
    const Case cases[] = {
        {"plain.txt", wince::attribute_normal},
        {".hidden", wince::attribute_hidden},
        {"dir", wince::attribute_directory},
        {"dir/", wince::attribute_directory},
        {"ro.txt", wince::attribute_readonly},
        {"missing", wince::invalid_attributes},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wince::file_attributes(sys(dir.file(c.name)).c_str()), c.attributes) << c.name;
    }
    // Reads the error left by "missing", the last case in the table, so that case has to stay
    // last.
    EXPECT_EQ(wince::last_error(), static_cast<uint32_t>(ENOENT));
    // Setting attribute_normal clears read-only, and setting attribute_readonly restores it, as
    // the next lines check.
    EXPECT_TRUE(wince::set_file_attributes(sys(ro).c_str(), wince::attribute_normal));
    EXPECT_EQ(wince::file_attributes(sys(ro).c_str()), wince::attribute_normal);
    EXPECT_TRUE(wince::set_file_attributes(sys(ro).c_str(), wince::attribute_readonly));
    EXPECT_EQ(wince::file_attributes(sys(ro).c_str()), wince::attribute_readonly);
}

TEST(WinceFile, CreationModesOpenCreateOrTruncateAsAsked) {
    struct Case {
        wince::Creation creation;
        bool exists_before;
        bool opens;
        uint64_t size_after;
    };
    // Each mode is tried once with no file and once with a five-byte file. Only create_new on an
    // existing file, and open_existing or truncate_existing on a missing one, fail to open.
    const Case cases[] = {
        {wince::Creation::create_new, false, true, 0},     {wince::Creation::create_new, true, false, 5},
        {wince::Creation::create_always, false, true, 0},  {wince::Creation::create_always, true, true, 0},
        {wince::Creation::open_existing, false, false, 0}, {wince::Creation::open_existing, true, true, 5},
        {wince::Creation::open_always, false, true, 0},    {wince::Creation::open_always, true, true, 5},
        {wince::Creation::truncate_existing, false, false, 0}, {wince::Creation::truncate_existing, true, true, 0},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i);
        TempDir dir;
        const std::string path = dir.file("f.bin");
        if (c.exists_before) {
            dir.write("f.bin", "12345");
        }
        wince::File f = wince::create_file(sys(path).c_str(), wince::access_read | wince::access_write, c.creation,
                                           wince::attribute_normal);
        EXPECT_EQ(f != wince::invalid_file, c.opens);
        if (f != wince::invalid_file) {
            // Starts at 99 so that a file_size call that never sets size cannot pass for a size of
            // 0.
            uint64_t size = 99;
            EXPECT_TRUE(wince::file_size(f, size));
            EXPECT_EQ(size, c.size_after);
            EXPECT_TRUE(wince::close_file(f));
        } else if (c.exists_before) {
            // A refused create_new reports EEXIST and leaves the existing content untouched.
            EXPECT_EQ(wince::last_error(), static_cast<uint32_t>(EEXIST));
            EXPECT_EQ(testing_support::read_file(path), "12345");
        } else {
            EXPECT_EQ(wince::last_error(), static_cast<uint32_t>(ENOENT));
        }
        ++i;
    }
}

TEST(WinceFile, PositionedAndSequentialTransfersMeetInOneFile) {
    TempDir dir;
    const std::u16string path = sys(dir.file("data.bin"));
    wince::File f = wince::create_file(path.c_str(), wince::access_read | wince::access_write,
                                       wince::Creation::create_always, 0);
    ASSERT_NE(f, wince::invalid_file);
    // Writing 5 bytes at offset 100 of an empty file makes it 105 bytes long.
    ASSERT_TRUE(wince::write_file_at(f, "HELLO", 5, 100));  // a hole before it reads as zeros
    uint64_t size = 0;
    ASSERT_TRUE(wince::file_size(f, size));
    EXPECT_EQ(size, 105u);
    // Starts at 1, so a seek that never stores a position cannot pass for position 0.
    uint64_t pos = 1;
    ASSERT_TRUE(wince::seek_file(f, 0, wince::Origin::current, pos));
    EXPECT_EQ(pos, 0u);  // positioned writes leave the position
    char buf[16] = {};
    size_t done = 0;
    // Asks for 10 bytes at 98 but gets 7: bytes 98 and 99 of the hole, then the 5 of HELLO, ending
    // at 105.
    ASSERT_TRUE(wince::read_file_at(f, buf, 10, 98, done));
    EXPECT_EQ(done, 7u);  // stops at the end of the file
    EXPECT_EQ(std::string(buf, 7), std::string("\0\0HELLO", 7));
    // Seeking -5 from the end of a 105-byte file gives 100.
    ASSERT_TRUE(wince::seek_file(f, -5, wince::Origin::end, pos));
    EXPECT_EQ(pos, 100u);
    uint32_t n = 0;
    // Overwrites HELLO at 100 and extends the file to 106, leaving the position at 106, so the
    // read right after returns no bytes.
    ASSERT_TRUE(wince::write_file(f, "world!", 6, n));
    EXPECT_EQ(n, 6u);
    ASSERT_TRUE(wince::read_file(f, buf, 4, n));
    EXPECT_EQ(n, 0u);  // at the end
    ASSERT_TRUE(wince::set_file_size(f, 3));
    ASSERT_TRUE(wince::flush_file(f));
    ASSERT_TRUE(wince::file_size(f, size));
    EXPECT_EQ(size, 3u);
    EXPECT_TRUE(wince::close_file(f));
}

TEST(WinceFile, CopyMoveAndDeleteKeepOrReplaceTargetsAsAsked) {
    TempDir dir;
    const std::u16string a = sys(dir.write("a.txt", "alpha"));
    const std::u16string b = sys(dir.write("b.txt", "beta"));
    const std::u16string c = sys(dir.file("c.txt"));
    // With the third argument true, copy_file refuses to overwrite an existing target and b.txt
    // keeps its content; with false it overwrites.
    EXPECT_FALSE(wince::copy_file(a.c_str(), b.c_str(), true));
    EXPECT_EQ(testing_support::read_file(dir.file("b.txt")), "beta");
    EXPECT_TRUE(wince::copy_file(a.c_str(), b.c_str(), false));
    EXPECT_EQ(testing_support::read_file(dir.file("b.txt")), "alpha");
    // move_file never replaces an existing target and reports EEXIST.
    EXPECT_FALSE(wince::move_file(a.c_str(), b.c_str()));
    EXPECT_EQ(wince::last_error(), static_cast<uint32_t>(EEXIST));
    EXPECT_TRUE(wince::move_file(a.c_str(), c.c_str()));
    EXPECT_EQ(wince::file_attributes(a.c_str()), wince::invalid_attributes);
    EXPECT_EQ(testing_support::read_file(dir.file("c.txt")), "alpha");
    dir.write("b.txt", "beta");
    // replace_file moves b.txt onto the existing c.txt; repeating it fails with ENOENT because
    // b.txt is already gone.
    EXPECT_TRUE(wince::replace_file(b.c_str(), c.c_str()));
    EXPECT_EQ(wince::file_attributes(b.c_str()), wince::invalid_attributes);
    EXPECT_EQ(testing_support::read_file(dir.file("c.txt")), "beta");
    EXPECT_FALSE(wince::replace_file(b.c_str(), c.c_str()));
    EXPECT_EQ(wince::last_error(), static_cast<uint32_t>(ENOENT));
    EXPECT_TRUE(wince::delete_file(c.c_str()));
    EXPECT_FALSE(wince::delete_file(c.c_str()));
    const std::u16string sub = sys(dir.file("sub"));
    EXPECT_TRUE(wince::create_directory(sub.c_str()));
    EXPECT_FALSE(wince::create_directory(sys(dir.file("x/y")).c_str()));  // no parents made
    EXPECT_TRUE(wince::remove_directory(sub.c_str()));
    uint64_t free_to_caller = 0, total = 0, total_free = 0;
    // Free space available to the caller cannot exceed total free space, which cannot exceed total
    // size.
    ASSERT_TRUE(wince::disk_free_space(sys(dir.path()).c_str(), free_to_caller, total, total_free));
    EXPECT_GT(total, 0u);
    EXPECT_LE(free_to_caller, total_free);
    EXPECT_LE(total_free, total);
}

// Collects every match into a map keyed by name, so results can be looked up in any order. When
// find_first returns null, the loop body never runs and the map stays empty.
std::map<std::u16string, wince::Find_data> list(const std::u16string& pattern) {
    std::map<std::u16string, wince::Find_data> found;
    wince::Find_data data;
    wince::Find* search = wince::find_first(pattern.c_str(), data);
    for (bool more = search != nullptr; more; more = wince::find_next(search, data)) {
        found[data.name] = data;
    }
    wince::find_close(search);
    return found;
}

TEST(WinceFind, ListsEntriesWithNonAsciiNamesAndMatchesPatterns) {
    TempDir dir;
    dir.write("a.txt", "12345");
    dir.write("Карта.DB", "x");
    dir.write("noext", "");
    dir.write("улицы/дом.db", "yy");
    const std::u16string root = sys(dir.path());

    // "*.*" also matches noext, which has no dot. The "." and ".." entries are left out, and the
    // four entries are a.txt, Карта.DB, noext and the directory улицы.
    const auto all = list(root + u"\\*.*");
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all.count(u"."), 0u);
    EXPECT_EQ(all.count(u".."), 0u);
    EXPECT_EQ(all.at(u"a.txt").size, 5u);
    EXPECT_EQ(all.at(u"a.txt").attributes, wince::attribute_normal);
    EXPECT_GT(all.at(u"a.txt").last_write_time, wince::file_time_of_unix_epoch);
    EXPECT_EQ(all.at(u"улицы").attributes, wince::attribute_directory);
    EXPECT_EQ(all.count(u"noext"), 1u);

    // "*.db" matches Карта.DB despite the upper-case extension. It does not match дом.db, because
    // searches do not descend into subdirectories.
    const auto dbs = list(root + u"\\*.db");
    ASSERT_EQ(dbs.size(), 1u);
    EXPECT_EQ(dbs.begin()->first, u"Карта.DB");
    EXPECT_EQ(list(root + u"\\улицы\\*.*").count(u"дом.db"), 1u);

    wince::Find_data data;
    // A pattern with no match and a directory that does not exist both return null and set ENOENT.
    EXPECT_EQ(wince::find_first((root + u"\\*.none").c_str(), data), nullptr);
    EXPECT_EQ(wince::last_error(), static_cast<uint32_t>(ENOENT));
    EXPECT_EQ(wince::find_first((root + u"\\missing\\*.*").c_str(), data), nullptr);
    EXPECT_EQ(wince::last_error(), static_cast<uint32_t>(ENOENT));
}

}  // namespace
