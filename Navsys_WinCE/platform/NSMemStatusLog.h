#pragma once
// Scoped memory status lines around expensive operations of the graphics
// back-end: each line shows the memory load and the available physical and
// virtual memory with their change since the logger's previous line. The
// lines go to the debugger output (standard error while a debugger is
// attached, as the debugger output of this platform), not to the log files.
//
// State: name (at most 127 UTF-16 units), call counter from 0, the status of
// the previous line (all zero before the first). One thread at a time.

#include "wince/wince_kernel.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace navsys {

class CMemStatusLog {
public:
    static constexpr std::size_t maxNameUnits = 127;

    // Makes a logger and writes its first line at once.
    static CMemStatusLog* create(const char* name);
    // Writes a last line and frees the logger (null ignored).
    static void destroy(CMemStatusLog* logger);
    void log();

    // Where lines go; null restores the debugger output. For tests.
    using Output = void (*)(const std::string& line);
    static void setOutput(Output output);

    static std::string formatLine(const std::string& name, std::uint32_t counter, const wince::Memory_status& now,
                                  const wince::Memory_status& before);

    const std::u16string& name() const { return name_; }

    CMemStatusLog(const CMemStatusLog&) = delete;
    CMemStatusLog& operator=(const CMemStatusLog&) = delete;
    CMemStatusLog(CMemStatusLog&&) = delete;
    CMemStatusLog& operator=(CMemStatusLog&&) = delete;

private:
    explicit CMemStatusLog(const char* name);
    ~CMemStatusLog() = default;

    std::u16string name_;
    std::uint32_t counter_ = 0;
    wince::Memory_status previous_{};
};

// A create/destroy pair for one scope.
class CMemStatusLogScope {
public:
    explicit CMemStatusLogScope(const char* name) : logger_(CMemStatusLog::create(name)) {}
    ~CMemStatusLogScope() { CMemStatusLog::destroy(logger_); }
    CMemStatusLogScope(const CMemStatusLogScope&) = delete;
    CMemStatusLogScope& operator=(const CMemStatusLogScope&) = delete;
    CMemStatusLogScope(CMemStatusLogScope&&) = delete;
    CMemStatusLogScope& operator=(CMemStatusLogScope&&) = delete;

private:
    CMemStatusLog* logger_;
};

}  // namespace navsys
