/*
 * Checks the path, folder, platform and date helpers against the real file system and environment.
 * Results use a backslash system form; system_path turns a POSIX temporary path into that form so
 * the two can be compared. Temp_folder_override points TMPDIR, the folder make_engine_temp_dir
 * creates under, at a test folder and restores it when the scope ends.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "navcore_exceptions.h"
#include "navcore_tools.h"
#include "runtime_log_capture.h"
#include "temp_dir.h"
#include "wince/wince_file.h"
#include "wince/wince_kernel.h"

using namespace navcore;

namespace {

// The system form of a POSIX path: "/tmp/x" -> "\tmp\x".
std::string system_path(const std::string& posix) {
    std::string p = posix;
    for (char& c : p)
        if (c == '/')
            c = '\\';
    return p;
}

// Points the platform's temporary folder at `dir` for one scope.
class Temp_folder_override {
public:
    // Records whether TMPDIR was set and its value, so the destructor can either restore it or
    // unset it again.
    explicit Temp_folder_override(const std::string& dir) {
        const char* old = std::getenv("TMPDIR");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        setenv("TMPDIR", dir.c_str(), 1);
    }
    ~Temp_folder_override() {
        if (had_)
            setenv("TMPDIR", old_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    // A copy or a move would let two destructors restore TMPDIR, so all four are deleted and the
    // restore runs once.
    Temp_folder_override(const Temp_folder_override&) = delete;
    Temp_folder_override& operator=(const Temp_folder_override&) = delete;
    Temp_folder_override(Temp_folder_override&&) = delete;
    Temp_folder_override& operator=(Temp_folder_override&&) = delete;

private:
    bool had_ = false;
    std::string old_;
};

}  // namespace

// Splitting happens at the last separator of either kind: a trailing separator gives an empty file
// name, and a bare name gives an empty parent. Only the last dot of the final component counts as
// an extension. The dot in the folder "b.c" is ignored, "b.tar.gz" keeps ".tar", and an empty
// extension also drops the dot.
TEST(PathTools, SplitAndReplaceExtensionInTheSystemForm) {
    EXPECT_EQ(path_file_name("a/b/c.txt"), "c.txt");
    EXPECT_EQ(path_file_name("c.txt"), "c.txt");
    EXPECT_EQ(path_file_name("\\maps\\"), "");
    EXPECT_EQ(path_parent_dir("c.txt"), "");
    EXPECT_EQ(path_parent_dir("\\maps\\a.db"), "\\maps");
    EXPECT_EQ(path_parent_dir("a/b/c.txt"), "a\\b");
    const struct {
        const char* path;
        const char* extension;
        const char* result;
    } cases[] = {
        {"a\\b.c\\d", "txt", "a\\b.c\\d.txt"},
        {"a\\b.txt", "", "a\\b"},
        {"a\\b.txt", "db", "a\\b.db"},
        {"a/b.tar.gz", "zip", "a\\b.tar.zip"},
        {"noext", "routes", "noext.routes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(path_replace_extension(c.path, c.extension), c.result) << c.path;
}

// The temp dir returns POSIX paths, and both forms must work. A doubled trailing backslash still
// names the folder. A wildcard, a missing file, an empty path and a name containing byte 0xff are
// all reported as absent.
TEST(PathTools, FileAndDirectoryChecksSeeTheRealFileSystem) {
    testing_support::TempDir dir;
    const std::string file = dir.write("maps/a.db", "x");
    const std::string folder = system_path(dir.file("maps"));
    EXPECT_TRUE(path_is_file(system_path(file)));
    EXPECT_TRUE(path_is_file(file)) << "'/' is read as '\\'";
    EXPECT_FALSE(path_is_directory(system_path(file)));
    EXPECT_TRUE(path_is_directory(folder));
    EXPECT_TRUE(path_is_directory(folder + "\\\\"));
    EXPECT_FALSE(path_is_file(folder));
    EXPECT_FALSE(path_is_directory(folder + "\\*"));
    EXPECT_FALSE(path_is_file(folder + "\\missing.db"));
    EXPECT_FALSE(path_is_file(""));
    EXPECT_FALSE(path_is_file(folder + "\\bad\xff"));
}

// The module path is absolute in system form. Its parent is the application folder, which has no
// trailing backslash.
TEST(PathTools, ModuleFileAndApplicationDirectoryNameThisProgram) {
    const std::string module = get_module_file_name();
    ASSERT_FALSE(module.empty());
    EXPECT_EQ(module[0], '\\');
    EXPECT_TRUE(path_is_file(module));
    EXPECT_EQ(get_app_dir(), path_parent_dir(module));
    EXPECT_TRUE(path_is_directory(get_app_dir()));
    EXPECT_NE(get_app_dir().back(), '\\');
}

// Two calls give different names, each made of "navcore-temp-" (13 characters) and eight lowercase
// hex digits. Each is created as a directory with mode 0700.
TEST(EngineTempDir, IsANewPrivateFolderWithAnUnpredictableName) {
    testing_support::TempDir dir;
    const Temp_folder_override tmp(dir.path());
    const std::string first = make_engine_temp_dir();
    const std::string second = make_engine_temp_dir();
    EXPECT_NE(first, second);
    for (const std::string& made : {first, second}) {
        EXPECT_EQ(path_parent_dir(made), system_path(dir.path()));
        const std::string name = path_file_name(made);
        ASSERT_EQ(name.size(), std::string("navcore-temp-").size() + 8) << name;
        EXPECT_EQ(name.compare(0, 13, "navcore-temp-"), 0);
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 13), std::string::npos) << name;
        struct stat st{};
        ASSERT_EQ(stat(dir.file(name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

// TMPDIR names two missing levels, so creating the folder fails and is reported as an assertion on
// the CreateDirectory call. The "(2, " part shows that the failed call's last error is carried
// into the text.
TEST(EngineTempDir, UnusableTemporaryFolderFailsTheAssertion) {
    runtime_test::Log_capture::start();
    testing_support::TempDir dir;
    const Temp_folder_override tmp(dir.file("missing/deeper"));
    try {
        make_engine_temp_dir();
        FAIL() << "no exception";
    } catch (const E_assertion_failed& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("Assertion \"CFileSystem::CreateDirectory(tmp)\" failed"),
                  std::string::npos);
        EXPECT_NE(text.find("(2, "), std::string::npos) << "the reason travels along: " << text;
    }
}

// "PocketPC" and "SmartPhone" match regardless of case, and any other type, empty included, gives
// 3. A page size p is a power of two when p & (p - 1) is 0, e.g. 4096 & 4095 = 0.
TEST(PlatformFacts, PlatformTypeDecidesTheTypeNumber) {
    const struct {
        const char* text;
        int type;
    } cases[] = {{"PocketPC", 1}, {"pocketpc", 1}, {"POCKETPC", 1}, {"SmartPhone", 2},
                 {"smartphone", 2}, {"generic-wince", 3}, {"Linux", 3}, {"", 3}};
    for (const auto& c : cases)
        EXPECT_EQ(platform_type_number(c.text), c.type) << c.text;
    const Platform_info info = get_platform_info(7);
    EXPECT_FALSE(info.platform_type.empty());
    EXPECT_EQ(info.platform_type, get_platform_type());
    EXPECT_EQ(info.oem_info, get_oem_info());
    EXPECT_EQ(info.value, 7);
    EXPECT_EQ(info.type, platform_type_number(info.platform_type));
    EXPECT_GE(get_page_size(), 4096u);
    EXPECT_EQ(get_page_size() & (get_page_size() - 1), 0u);
    EXPECT_EQ(get_allocation_granularity() % get_page_size(), 0u);
    EXPECT_EQ(navcore_default_dpi(), 192);
}

TEST(DateTimeText, JoinsTheLocaleDateAndTimeWithOneBlank) {
    const char* old = std::getenv("LC_ALL");
    // The value is copied because a later setenv may overwrite the string that getenv returned.
    const std::string saved = old ? old : "";
    setenv("LC_ALL", "C", 1);
    wince::System_time t{};
    t.year = 2024;
    t.month = 3;
    t.day = 9;
    t.day_of_week = 6;
    t.hour = 14;
    t.minute = 5;
    t.second = 7;
    // In the "C" locale these fields give month/day/two-digit year and a 24-hour time, joined by
    // one blank. EXPECT_EQ does not return on failure, so LC_ALL is still restored afterwards.
    EXPECT_EQ(date_time_text(t), "03/09/24 14:05:07");
    if (old)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
}
