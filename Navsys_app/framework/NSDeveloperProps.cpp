/*
 * Loads developer switches from a JSON file in the module's directory into one file-static record,
 * then configures the log from them. readDeveloperProps reads the whole file, strips a byte-order
 * mark, parses it and checks the "Usage" tag, and only then copies the recognised members into the
 * switches. setupLogging reads the switches, so it must follow readDeveloperProps to see the
 * file's values.
 */
#include "NSDeveloperProps.h"

#include "NSDateTime.h"
#include "NSFile.h"
#include "NSFilePath.h"
#include "NSFileSystem.h"
#include "navcore_log.h"

#include <json/json.h>

#include <cstring>
#include <memory>
#include <string>

namespace navsys {

namespace {

// Upper bound in bytes (16 MiB), checked before anything is allocated or read.
constexpr int64_t largestPropsFile = 16 * 1024 * 1024;

// Holds the defaults until an accepted file overwrites single members.
SDeveloperSwitches s_switches;
bool s_loggingSetUp = false;

void takeFlag(const Json::Value& root, const char* key, bool& flag) {
    // A missing key yields a null value, whose type is not boolean, so the flag keeps its value.
    const Json::Value& value = root[key];
    if (value.type() == Json::booleanValue)
        flag = value.asBool();
}

// Integers outside the signed 32-bit range are ignored like other types.
void takePeriod(const Json::Value& root, const char* key, int32_t& period) {
    const Json::Value& value = root[key];
    // Examples: true gives 1, -5 is taken as -5, and 3000000000 is a uintValue that fails isInt
    // and is skipped.
    if (value.type() == Json::booleanValue)
        period = value.asBool() ? 1 : 0;
    else if ((value.type() == Json::intValue || value.type() == Json::uintValue) && value.isInt())
        period = value.asInt();
}

bool readWholeFile(const CFilePath& path, std::string& content) {
    CFile* file = CFileSystem::OpenFile(path, CFile::modeRead);
    // -1 marks a file that did not open and fails the range test below; the file object is still
    // closed and deleted.
    const int64_t size = file->isOpen() ? file->size64() : -1;
    bool read = false;
    if (size >= 0 && size <= largestPropsFile) {
        content.assign(static_cast<std::size_t>(size), '\0');
        // An empty file counts as read without calling read; otherwise only a -1 result counts as
        // a failure.
        read = size == 0 || file->read(&content[0], static_cast<int>(size)) != -1;
    }
    CFile::closeAndDelete(file);
    return read;
}

// The text up to the first zero byte, after a UTF-8 byte-order mark.
std::string propsText(const std::string& content) {
    std::size_t start = 0;
    if (content.size() >= 3 && content.compare(0, 3, "\xEF\xBB\xBF") == 0)
        start = 3;
    // Building from c_str stops at the first zero byte, so anything after an embedded zero is not
    // parsed.
    return std::string(content.c_str() + start);
}

bool parseAccepted(const std::string& text, Json::Value& root) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors))
        return false;
    // The tag must match exactly; a parse error, a non-object root or any other tag rejects the
    // whole file.
    return root.isObject() && root["Usage"].isString() && root["Usage"].asString() == "Developer props";
}

void applySwitches(const Json::Value& root) {
    // Each key is optional and absent or mistyped members leave their switch as it was, so a
    // second accepted file overrides only what it names.
    takeFlag(root, "Enable guidance debug mode", s_switches.enableGuidanceDebugMode);
    takeFlag(root, "Display map render stats", s_switches.displayMapRenderStats);
    takeFlag(root, "Enable NMEA logging", s_switches.enableNmeaLogging);
    takeFlag(root, "Enable GPX logging", s_switches.enableGpxLogging);
    takeFlag(root, "Enable logging", s_switches.enableLogging);
    takeFlag(root, "Enable file log", s_switches.enableFileLog);
    takeFlag(root, "Enable system log", s_switches.enableSystemLog);
    takeFlag(root, "Enable debugger log", s_switches.enableDebuggerLog);
    takeFlag(root, "Enable console log", s_switches.enableConsoleLog);
    takeFlag(root, "Enable log memory stats", s_switches.enableLogMemoryStats);
    takePeriod(root, "Log flush period", s_switches.logFlushPeriod);
    takePeriod(root, "Log memory stats update period", s_switches.logMemoryStatsUpdatePeriod);
}

CFilePath applicationDirectory() {
    CFilePath directory;
    CFileSystem::instance().GetModuleDirectory(directory);
    return directory;
}

void addFileSink() {
    const SDateTime now = SDateTime::now();
    CString name;
    name.format("velmorantis_%04d-%02d-%02d_%02d%02d%02d.log", now.year, now.month, now.day, now.hour,
                now.minute, now.second);
    CFilePath directory = applicationDirectory();
    // A plain file named "debug" is removed so that the folder can be created in its place.
    directory.append("debug");
    if (!CFileSystem::IsDirectory(directory)) {
        if (CFileSystem::Exists(directory))
            CFileSystem::Remove(directory);
        CFileSystem::CreateDirectory(directory);
    }
    CFilePath path = directory;
    path.append(name);
    se_log_add_file_sink(path.c_str(), false);
}

}  // namespace

const SDeveloperSwitches& developerSwitches() {
    return s_switches;
}

bool readDeveloperProps(const char* fileName) {
    CFilePath path = applicationDirectory();
    path.append(fileName);
    std::string content;
    if (!readWholeFile(path, content))
        return false;
    Json::Value root;
    // The switches are touched only after acceptance, so a refused file changes none of them.
    if (!parseAccepted(propsText(content), root))
        return false;
    applySwitches(root);
    return true;
}

void setupLogging() {
    if (s_loggingSetUp)
        return;
    se_log_init();
    // With logging off only init and enable run; periods, memory stats and sinks stay
    // unconfigured.
    se_log_enable(s_switches.enableLogging);
    if (s_switches.enableLogging) {
        se_log_set_flush_period(static_cast<unsigned>(s_switches.logFlushPeriod));
        se_log_enable_memory_stats(s_switches.enableLogMemoryStats);
        se_log_set_memory_sample_period(s_switches.logMemoryStatsUpdatePeriod);
        if (s_switches.enableFileLog)
            addFileSink();
        if (s_switches.enableSystemLog)
            se_log_add_system_sink("velmorantis");
        if (s_switches.enableDebuggerLog)
            se_log_add_debugger_sink();
        if (s_switches.enableConsoleLog)
            se_log_add_console_sink();
    }
    // Set only at the end, after every requested sink has been added.
    s_loggingSetUp = true;
}

}  // namespace navsys
