/*
 * Checks that the plug-in manager lists, loads and unloads shared libraries taken only from the
 * application's own plugins folder. Each test builds that folder inside a temporary application
 * directory, filled with copies of libraries built beside the test program. The tests then drive
 * CPluginMgr and CPluginDesc directly. They judge the results by the manager's list, by lines in
 * the captured log, and by whether a library still appears in the process's memory map. The
 * application directory is a process-wide setting of CFileSystem, so every test changes it first
 * and restores it afterwards.
 */
#include "NSPluginMgr.h"

#include "NSFileSystem.h"
#include "log_capture.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace navsys;
using testing_support::LogCapture;

namespace {

// Turns every '/' into '\\', so temporary-directory paths can be compared with the backslash paths
// that the file-system layer takes and returns.
std::string systemForm(std::string posix) {
    std::replace(posix.begin(), posix.end(), '/', '\\');
    return posix;
}

// Does the reverse of systemForm, so a path from the file-system layer can be joined with '/' and
// given to std::filesystem.
std::string posixForm(std::string system) {
    std::replace(system.begin(), system.end(), '\\', '/');
    return system;
}

// Looks for a /proc/self/maps line that ends in "/<fileName>". This tells a library that is still
// mapped from one that was opened and then closed again.
bool mapped(const std::string& fileName) {
    return testing_support::read_file("/proc/self/maps").find("/" + fileName + "\n") != std::string::npos;
}

// The plug-ins built beside the test program are copied into a temporary
// application directory, laid out per test.
class PluginMgrTest : public ::testing::Test {
protected:
    // built_ is derived from the original application directory, so it has to be read before
    // setAppDirectory points the process at the temporary directory. Clearing the log here keeps
    // earlier tests' lines out of every count.
    void SetUp() override {
        original_ = CFileSystem::instance().getAppDirectory();
        built_ = posixForm(original_.c_str()) + "/plugins/";
        ASSERT_TRUE(CFileSystem::instance().setAppDirectory(systemForm(app_.path()).c_str()));
        std::filesystem::create_directories(app_.file("plugins"));
        LogCapture::instance().clear();
    }
    // Restores the process-wide directory, so later tests and suites see the real plug-in location
    // again.
    void TearDown() override { CFileSystem::instance().setAppDirectory(original_); }

    // Copies a built library under any name, so one build can stand in for several files or carry
    // a wrong extension.
    void install(const std::string& plugin, const std::string& as) {
        std::filesystem::copy_file(built_ + plugin + ".so", app_.file("plugins/" + as));
    }
    // Collects the display names in list order, from index 0 up to count() - 1.
    std::vector<std::string> names(const CPluginMgr& mgr) {
        std::vector<std::string> found;
        for (int i = 0; i < mgr.count(); ++i)
            found.emplace_back(mgr.get(i)->name().c_str());
        return found;
    }

    CFilePath original_;
    std::string built_;
    testing_support::TempDir app_;
};

}  // namespace

TEST_F(PluginMgrTest, ListsBuiltPluginsByNameNewestFirstAndLoadsNothingElse) {
    install("alpha", "alpha.so");
    install("beta", "beta.so");
    install("noname", "noname.so");
    install("alpha", "other.dll");
    app_.write("plugins/readme.txt", "not a library");
    std::filesystem::create_directories(app_.file("plugins/folder.so"));

    CPluginMgr mgr;
    mgr.initList("plugins");

    // The list runs against the folder's own order.
    std::vector<std::string> expected;
    // The enumerator walks the folder in the same order the manager saw it. Inserting each wanted
    // entry at the front reverses that order, which is the order the list must have.
    for (CDirEnumerator e(CPluginMgr::pluginFolder(), "so", true); e.hasCurrent(); e.next()) {
        const std::string name = e.currentName().c_str();
        if (name == "alpha.so" || name == "beta.so")
            expected.insert(expected.begin(), name == "alpha.so" ? "Alpha" : "Beta \xCE\xB2");
    }
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(names(mgr), expected);
    const std::string first = expected[0] == "Alpha" ? "alpha.so" : "beta.so";
    EXPECT_EQ(std::string(mgr.get(0)->path().c_str()), systemForm(app_.file("plugins/" + first)));
    // An index one past the end, or a negative one, gives an invalid reference rather than an
    // entry.
    EXPECT_FALSE(mgr.get(mgr.count()).isValid());
    EXPECT_FALSE(mgr.get(-1).isValid());

    // The library without a name is still opened once during the scan, as its log line shows, yet
    // it does not reach the list. The ".dll" copy and the text file are never opened at all.
    EXPECT_EQ(LogCapture::instance().count("test plug-in mapped from " + app_.file("plugins/noname.so")), 1u);
    EXPECT_EQ(LogCapture::instance().count("other.dll"), 0u);
    EXPECT_EQ(LogCapture::instance().count("readme.txt"), 0u);
    for (const char* file : {"alpha.so", "beta.so", "noname.so"})
        EXPECT_FALSE(mapped(file)) << file << " stays loaded after listing";

    // A second scan must rebuild the list. If it appended instead, the count would be 4.
    mgr.initList("plugins");
    EXPECT_EQ(mgr.count(), 2) << "a second scan lists nothing twice";
}

TEST_F(PluginMgrTest, MissingFolderGivesAnEmptyList) {
    // Removing the empty plugins folder leaves nothing to enumerate, and that must not be an
    // error.
    std::filesystem::remove(app_.file("plugins"));
    CPluginMgr mgr;
    mgr.initList("plugins");
    EXPECT_EQ(mgr.count(), 0);
}

TEST_F(PluginMgrTest, LoadStartsThePluginOnceAndUnloadReleasesItBeforeUnloadingTheLibrary) {
    install("alpha", "alpha.so");
    CPluginMgr mgr;
    mgr.initList("plugins");
    ASSERT_EQ(mgr.count(), 1);
    TRefPtr<CPluginDesc> alpha = mgr.get(0);

    // The second load finds the plug-in already started, so onLoad is logged only once.
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(alpha->load());
    EXPECT_EQ(LogCapture::instance().count("test plug-in Alpha: onLoad, handle set"), 1u);
    ASSERT_TRUE(alpha->representation().isValid());
    EXPECT_NE(alpha->representation()->libraryHandle(), nullptr);
    EXPECT_TRUE(mapped("alpha.so"));

    // The "representation released" line appearing while the library is already unmapped shows
    // that the representation is dropped before the library is closed.
    alpha->unload();
    EXPECT_FALSE(alpha->representation().isValid());
    EXPECT_EQ(LogCapture::instance().count("test plug-in Alpha: representation released"), 1u);
    EXPECT_FALSE(mapped("alpha.so"));

    // After an unload, a load starts the plug-in again from scratch, so onLoad is logged a second
    // time.
    EXPECT_TRUE(alpha->load());
    EXPECT_EQ(LogCapture::instance().count("test plug-in Alpha: onLoad, handle set"), 2u);
}

TEST_F(PluginMgrTest, DestroyingTheManagerUnloadsStartedPlugins) {
    install("alpha", "alpha.so");
    {
        CPluginMgr mgr;
        mgr.initList("plugins");
        ASSERT_TRUE(mgr.get(0)->load());
        EXPECT_TRUE(mapped("alpha.so"));
    }
    EXPECT_EQ(LogCapture::instance().count("test plug-in Alpha: representation released"), 1u);
    EXPECT_FALSE(mapped("alpha.so"));
}

TEST_F(PluginMgrTest, PluginWhoseInitAnswersNullIsNotStartedAndIsTriedAgain) {
    install("beta", "beta.so");
    CPluginMgr mgr;
    mgr.initList("plugins");
    ASSERT_EQ(mgr.count(), 1);
    for (int i = 0; i < 2; ++i) {
        // A failed start must leave the library unmapped. Each load calls InitPlugin again instead
        // of remembering the failure, which is why the count below is 2.
        EXPECT_FALSE(mgr.get(0)->load());
        EXPECT_FALSE(mapped("beta.so"));
    }
    EXPECT_EQ(LogCapture::instance().count("test plug-in Beta: InitPlugin"), 2u);
}

TEST_F(PluginMgrTest, OnlyTheApplicationPluginsFolderIsUsed) {
    install("alpha", "alpha.so");
    testing_support::TempDir elsewhere;
    std::filesystem::copy_file(built_ + "alpha.so", elsewhere.file("alpha.so"));
    std::filesystem::create_directories(app_.file("extra"));
    std::filesystem::copy_file(built_ + "alpha.so", app_.file("extra/alpha.so"));

    // Folders outside the application's plugins folder list nothing: another directory, a sibling,
    // a ".." path, and the application root. A file inside the folder and the folder with a
    // trailing backslash each list the one copy.
    const struct {
        std::string folder;
        int listed;
    } cases[] = {
        {systemForm(elsewhere.path()), 0},
        {"extra", 0},
        {"plugins\\..\\extra", 0},
        {systemForm(app_.path()), 0},
        {"plugins\\alpha.so", 1},
        {systemForm(app_.file("plugins")) + "\\", 1},
    };
    for (const auto& c : cases) {
        CPluginMgr mgr;
        mgr.initList(c.folder.c_str());
        EXPECT_EQ(mgr.count(), c.listed) << c.folder;
    }
    // Each of the four rejected folders logs the rule once.
    EXPECT_EQ(LogCapture::instance().count("plug-ins are loaded only from " + systemForm(app_.file("plugins"))), 4u);

    // A descriptor built by hand with a path outside the folder must still refuse to load.
    CPluginDesc outside(systemForm(elsewhere.file("alpha.so")).c_str(), "Alpha");
    EXPECT_FALSE(outside.load());
    EXPECT_FALSE(mapped("alpha.so"));
}
