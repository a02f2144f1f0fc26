/*
 * Tests readDeveloperProps and setupLogging against a developer.props file placed in a temporary
 * application directory. A file is accepted only when its root is a JSON object whose Usage string
 * is exactly "Developer props". In an accepted file, values of the wrong type or out of range are
 * skipped. The logging tests check the debug log file name and line format, and that a second
 * setupLogging adds nothing. They also check that no folder appears when logging is off or the
 * file sink is disabled.
 */
#include "NSDeveloperProps.h"

#include "NSFilePath.h"
#include "NSFileSystem.h"
#include "navcore_log.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using navsys::SDeveloperSwitches;

// The switches and the log set-up are once-per-process state: every case
// runs in a child process whose exit code says whether its checks held and
// whose standard error says what differed.
void inChild(const std::function<std::string()>& body) {
    // _Exit skips exit handlers and static destructors, so the exit code depends only on the
    // problem text. The "^$" pattern also requires an empty standard error.
    EXPECT_EXIT(
        {
            const std::string problem = body();
            std::fputs(problem.c_str(), stderr);
            std::fflush(stderr);
            std::_Exit(problem.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^$");
}

void useAppDirectory(const std::string& posix) {
    std::string system = posix;
    // CFilePath is given backslash separators, converted from the slash form of the temporary
    // directory.
    std::replace(system.begin(), system.end(), '/', '\\');
    navsys::CFileSystem::instance().setAppDirectory(navsys::CFilePath(system.c_str()));
}

std::string describe(const SDeveloperSwitches& s) {
    std::ostringstream out;
    // Puts every switch and both periods into one string, so a single comparison covers the whole
    // state and a failure prints both versions.
    out << s.enableGuidanceDebugMode << s.displayMapRenderStats << s.enableNmeaLogging << s.enableGpxLogging
        << s.enableLogging << s.enableFileLog << s.enableSystemLog << s.enableDebuggerLog << s.enableConsoleLog
        << s.enableLogMemoryStats << " " << s.logFlushPeriod << " " << s.logMemoryStatsUpdatePeriod;
    return out.str();
}

std::vector<std::string> folderEntries(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path.c_str())) {
        // Skips every name that starts with a dot, which drops the . and .. entries.
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.')
                names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

TEST(DeveloperProps, OnlyAFileMarkedDeveloperPropsSetsSwitchesAndValuesOfAWrongTypeAreIgnored) {
    const SDeveloperSwitches defaults;
    SDeveloperSwitches loggingOn;
    loggingOn.enableLogging = true;
    SDeveloperSwitches everything;
    everything.enableGuidanceDebugMode = everything.displayMapRenderStats = true;
    everything.enableNmeaLogging = everything.enableGpxLogging = everything.enableLogging = true;
    everything.enableFileLog = everything.enableDebuggerLog = everything.enableConsoleLog = false;
    everything.enableSystemLog = true;
    everything.enableLogMemoryStats = false;
    everything.logFlushPeriod = 500;
    everything.logMemoryStatsUpdatePeriod = 0;
    // A boolean given for a period counts as 0 or 1. A number given for a switch, a string, or a
    // fractional period is ignored.
    SDeveloperSwitches typed;
    typed.logFlushPeriod = 1;
    typed.enableConsoleLog = false;

    // accepted is what readDeveloperProps returns, and a rejected file leaves every switch at its
    // default. The usage check is case sensitive, and a leading UTF-8 byte-order mark is skipped.
    // Unknown keys are ignored, 4294967296 is one past the 32-bit unsigned range, and text after a
    // zero byte is not parsed.
    struct Case {
        const char* name;
        std::optional<std::string> content;  // none: no file
        bool accepted;
        SDeveloperSwitches expected;
    } cases[] = {
        {"no file", std::nullopt, false, defaults},
        {"logging on", R"({"Usage": "Developer props", "Enable logging": true})", true, loggingOn},
        {"with byte-order mark", "\xEF\xBB\xBF{\"Usage\": \"Developer props\", \"Enable logging\": true}", true, loggingOn},
        {"usage in other case", R"({"Usage": "developer props", "Enable logging": true})", false, defaults},
        {"usage missing", R"({"Enable logging": true})", false, defaults},
        {"usage not a string", R"({"Usage": 1, "Enable logging": true})", false, defaults},
        {"root not an object", R"(["Usage", "Developer props"])", false, defaults},
        {"invalid JSON", R"({"Usage": "Developer props", "Enable logging": tru)", false, defaults},
        {"empty file", "", false, defaults},
        {"every key",
         R"({"Usage": "Developer props", "Enable guidance debug mode": true, "Display map render stats": true,
             "Enable NMEA logging": true, "Enable GPX logging": true, "Enable logging": true,
             "Enable file log": false, "Enable system log": true, "Enable debugger log": false,
             "Enable console log": false, "Enable log memory stats": false, "Log flush period": 500,
             "Log memory stats update period": false, "Unknown": 3})",
         true, everything},
        {"wrong types ignored",
         R"({"Usage": "Developer props", "Enable logging": 1, "Log flush period": true,
             "Log memory stats update period": 2.5, "Enable file log": "no", "Enable console log": false})",
         true, typed},
        {"period out of range ignored", R"({"Usage": "Developer props", "Log flush period": 4294967296})", true,
         defaults},
        {"zero byte ends the text", std::string("{\"Usage\": \"Developer props\"}\0garbage", 36), true,
         defaults},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh temporary directory, so a file from one case never reaches the
        // next.
        testing_support::TempDir app;
        if (c.content)
            app.write("developer.props", *c.content);
        // The lambda captures c and app by reference. The child runs on a copy of the parent's
        // memory, so both stay valid there.
        inChild([&] {
            useAppDirectory(app.path());
            const bool accepted = navsys::readDeveloperProps("developer.props");
            std::string problem;
            if (accepted != c.accepted)
                problem += "accepted " + std::to_string(accepted) + "; ";
            if (describe(navsys::developerSwitches()) != describe(c.expected))
                problem += describe(navsys::developerSwitches()) + " instead of " + describe(c.expected);
            return problem;
        });
    }
}

// The log set-up with the default switches of an accepted file: a file in
// "debug" named after the start time, flushed after 2500 ms, with memory
// figures in every prefix.
TEST(DeveloperProps, LoggingSetUpWritesTheDebugLogFile) {
    testing_support::TempDir app;
    app.write("developer.props", R"({"Usage": "Developer props", "Enable logging": true})");
    // A plain file named debug is already present; afterwards debug is a folder holding one log
    // file.
    app.write("debug", "a file in the way");
    inChild([&]() -> std::string {
        useAppDirectory(app.path());
        navsys::readDeveloperProps("developer.props");
        navsys::setupLogging();
        navsys::setupLogging();  // once only: a second file sink would double every line
        se_log_info("first line %d", 1);
        // std::exit runs the exit handlers and static destructors that inChild's _Exit would skip,
        // so the log is written out before the parent reads it.
        std::exit(0);
    });

    const std::vector<std::string> files = folderEntries(app.file("debug"));
    ASSERT_EQ(files.size(), 1u);
    // The file name is a fixed prefix, then the start date, then a six-digit time.
    EXPECT_TRUE(std::regex_match(files[0], std::regex(R"(velmorantis_\d{4}-\d\d-\d\d_\d{6}\.log)"))) << files[0];
    const std::string content = testing_support::read_file(app.file("debug/" + files[0]));
    // Each line starts with a bracketed prefix: the level, an eight-digit hex field, a time, then
    // virtual and free memory in kilobytes. It ends in CR LF.
    EXPECT_TRUE(std::regex_match(content, std::regex(R"(\(info [0-9a-f]{8} [0-9:.]{13} virt:\d+K free:\d+K\) first line 1\r\n)")))
        << content;
}

TEST(DeveloperProps, LoggingStaysOffWithoutTheFile) {
    testing_support::TempDir app;
    inChild([&] {
        useAppDirectory(app.path());
        navsys::readDeveloperProps("developer.props");
        navsys::setupLogging();
        return se_log_enabled() ? std::string("log switched on") : std::string();
    });
    // Without an accepted file nothing is created, not even a debug folder.
    EXPECT_TRUE(folderEntries(app.path()).empty());
}

TEST(DeveloperProps, LogWithoutFileSinkCreatesNoDebugFolder) {
    testing_support::TempDir app;
    app.write("developer.props", R"({"Usage": "Developer props", "Enable logging": true, "Enable file log": false})");
    inChild([&] {
        useAppDirectory(app.path());
        navsys::readDeveloperProps("developer.props");
        navsys::setupLogging();
        return se_log_enabled() ? std::string() : std::string("log off");
    });
    // Logging is on, yet the app directory still holds only the props file.
    EXPECT_EQ(folderEntries(app.path()), std::vector<std::string>{"developer.props"});
}

}  // namespace
