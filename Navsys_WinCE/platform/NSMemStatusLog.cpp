/*
 * Writes one memory status line per log call: load, available physical and virtual memory, and
 * their change since the same logger's previous line. create and destroy each call log, so a
 * create/destroy pair brackets an operation with two lines. The lines go to a process-wide output
 * function, or else to standard error while a tracer is attached.
 */
#include "NSMemStatusLog.h"

#include "navcore_strings.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace navsys {

namespace {

bool debuggerAttached() {
    // A non-zero TracerPid in the kernel's status file means a tracer is attached.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 10, "TracerPid:") == 0)
            return std::atoi(line.c_str() + 10) != 0;
    return false;
}

void debuggerOutput(const std::string& line) {
    if (debuggerAttached())
        std::fputs(line.c_str(), stderr);
}

// Atomic, so that setOutput and log on different threads see whole pointer values.
std::atomic<CMemStatusLog::Output> g_output{nullptr};

// At most maxNameUnits units, never ending inside a surrogate pair.
std::u16string limitName(std::u16string name) {
    if (name.size() > CMemStatusLog::maxNameUnits) {
        std::size_t keep = CMemStatusLog::maxNameUnits;
        // If unit 126 is a high surrogate, it is dropped too; for example, 130 units ending a pair
        // there keep 126.
        if (name[keep - 1] >= 0xD800 && name[keep - 1] <= 0xDBFF)
            --keep;
        name.resize(keep);
    }
    return name;
}

}  // namespace

CMemStatusLog::CMemStatusLog(const char* name) : name_(limitName(::utf8_to_utf16(name))) {}

CMemStatusLog* CMemStatusLog::create(const char* name) {
    CMemStatusLog* logger = new CMemStatusLog(name);
    logger->log();
    return logger;
}

void CMemStatusLog::destroy(CMemStatusLog* logger) {
    if (!logger)
        return;
    logger->log();
    delete logger;
}

void CMemStatusLog::log() {
    wince::Memory_status now{};
    wince::memory_status(now);
    const std::string line = formatLine(::utf16_to_utf8(name_), counter_++, now, previous_);
    previous_ = now;
    Output output = g_output.load();
    (output ? output : debuggerOutput)(line);
}

void CMemStatusLog::setOutput(Output output) { g_output = output; }

std::string CMemStatusLog::formatLine(const std::string& name, std::uint32_t counter, const wince::Memory_status& now,
                                      const wince::Memory_status& before) {
    const double phys = double(now.avail_phys);
    const double virt = double(now.avail_virtual);
    const double dPhys = phys - double(before.avail_phys);
    const double dVirt = virt - double(before.avail_virtual);
    // The divisors give MiB and KiB. For example, going from 150 to 200 MiB physical prints mb 50
    // and kb 51200.
    return ::printf_to_string(
        "{%s ; %d} : Load ~%d%%, Avail Phys = %f(mb %f, kb %f, %f), Avail Virt = %f(mb %f, kb %f, %f)\n",
        name.c_str(), int(counter), int(now.memory_load), phys / 1048576, dPhys / 1048576, dPhys / 1024, dPhys,
        virt / 1048576, dVirt / 1048576, dVirt / 1024, dVirt);
}

}  // namespace navsys
