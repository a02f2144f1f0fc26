#pragma once
// Developer switches from "developer.props" and the log set-up they drive.
//
// The switches hold their defaults until readDeveloperProps accepts a file;
// they are written only on the program's first thread before other threads
// exist and are read-only afterwards, so they need no lock. setupLogging
// configures the log once per process.
//
// Accepted file: a UTF-8 JSON object (a leading byte-order mark is skipped)
// whose "Usage" is exactly "Developer props". Flags take JSON booleans;
// periods take integers within the signed 32-bit range or booleans (1 / 0).
// A member of any other type leaves its switch alone.

#include <cstdint>

namespace navsys {

struct SDeveloperSwitches {
    bool enableGuidanceDebugMode = false;  // "Enable guidance debug mode"
    bool displayMapRenderStats = false;    // "Display map render stats"
    bool enableNmeaLogging = false;        // "Enable NMEA logging"
    bool enableGpxLogging = false;         // "Enable GPX logging"
    bool enableLogging = false;            // "Enable logging"
    bool enableFileLog = true;             // "Enable file log"
    bool enableSystemLog = false;          // "Enable system log"
    bool enableDebuggerLog = true;         // "Enable debugger log"
    bool enableConsoleLog = true;          // "Enable console log"
    bool enableLogMemoryStats = true;      // "Enable log memory stats"
    int32_t logFlushPeriod = 2500;         // "Log flush period", ms
    int32_t logMemoryStatsUpdatePeriod = 1000;  // "Log memory stats update period", ms
};

const SDeveloperSwitches& developerSwitches();

// Reads the named file from the application directory and applies its
// switches; true when it was read, parsed and accepted. Files above 16 MiB
// are refused unread.
bool readDeveloperProps(const char* fileName);

// Once per process: switches the log on or off and, when on, adds the file
// sink "debug\velmorantis_YYYY-MM-DD_hhmmss.log" below the application
// directory (replacing a file named "debug" by a folder).
void setupLogging();

}  // namespace navsys
