#pragma once
// Helpers of the settings tests: an application directory in a temporary
// folder, and a plain SQLite connection that checks what the code under
// test wrote, beside it and independent of it.

#include "NSFilePath.h"
#include "NSFileSystem.h"
#include "NSProfile.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <dirent.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace settings_test {

// Backslash form of a POSIX path.
inline navsys::CFilePath systemPath(const std::string& posix) {
    std::string system = posix;
    std::replace(system.begin(), system.end(), '/', '\\');
    return navsys::CFilePath(system.c_str());
}

// A temporary folder that is the application directory while it lives.
class TempAppDirectory : public testing_support::TempDir {
public:
    TempAppDirectory() : saved_(navsys::CFileSystem::instance().getAppDirectory()) {
        navsys::CFileSystem::instance().setAppDirectory(systemPath(path()));
    }
    ~TempAppDirectory() { navsys::CFileSystem::instance().setAppDirectory(saved_); }
    TempAppDirectory(const TempAppDirectory&) = delete;
    TempAppDirectory& operator=(const TempAppDirectory&) = delete;
    TempAppDirectory(TempAppDirectory&&) = delete;
    TempAppDirectory& operator=(TempAppDirectory&&) = delete;

    navsys::CFilePath systemFile(const std::string& name) const { return systemPath(file(name)); }

private:
    navsys::CFilePath saved_;
};

// A fresh application directory and a profile opened on its "settings.db".
class ProfileFixture : public ::testing::Test {
protected:
    ProfileFixture() { profile.Init("settings.db"); }
    std::string dbFile() const { return app.file("settings.db"); }

    TempAppDirectory app;
    navsys::CProfile profile;
};

// The names in a folder, without the hidden ones.
inline std::set<std::string> folderNames(const std::string& path) {
    std::set<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.insert(entry->d_name);
        closedir(dir);
    }
    return names;
}

using Rows = std::vector<std::vector<std::string>>;

class RawDb {
public:
    explicit RawDb(const std::string& path) { sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr); }
    ~RawDb() { sqlite3_close_v2(db_); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;
    RawDb(RawDb&&) = delete;
    RawDb& operator=(RawDb&&) = delete;

    // Every row as text ("NULL" for a null); empty on an error.
    Rows rows(const std::string& sql) {
        Rows result;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            return result;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const unsigned char* text = sqlite3_column_text(stmt, i);
                row.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
            }
            result.push_back(row);
        }
        sqlite3_finalize(stmt);
        return result;
    }
    // The single value of a one-row, one-column query; "" when there is none.
    std::string value(const std::string& sql) {
        const Rows r = rows(sql);
        return r.empty() || r[0].empty() ? std::string() : r[0][0];
    }
    bool exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }
    bool hasTable(const std::string& name) {
        return value("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='" + name + "'") == "1";
    }

private:
    sqlite3* db_ = nullptr;
};

}  // namespace settings_test
