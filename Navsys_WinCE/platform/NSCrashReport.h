#pragma once
// Fatal-error reports and the filters that feed them.
//
// report_error appends a report to "debug\crash_YYYY-MM-DD_hhmm.log" in the
// application directory (reports of one minute share a file), logs where it
// went (level err, flushed at once), prints it to standard output and, unless
// silent, shows the "Fatal error" message box. It never ends the program.
//
// A processor fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL) or an abort, and an
// exception that escapes to std::terminate, go through the fatal filter:
// report, fatal clean-up (power defaults), then the process ends with the
// original signal. Execution never continues after a fault.
//
// State: the crash-log folder, the clean-up and message-box hooks and the
// product web address are set at start-up, before other threads run. During
// a fatal report the first faulting thread reports; any other thread that
// faults meanwhile waits for the process to end, and a fault inside the
// report itself ends the process at once. A watchdog alarm ends a report
// that hangs on a lock the faulting code held. No lock of our own is taken
// (the log has its own).

#include <cstddef>
#include <cstdint>
#include <exception>

namespace navsys {

class CThreadProc;

// The exception codes the descriptions know.
constexpr uint32_t exceptionAccessViolation = 0xC0000005;
constexpr uint32_t exceptionInPageError = 0xC0000006;
constexpr uint32_t exceptionIllegalInstruction = 0xC000001D;
constexpr uint32_t exceptionIntegerDivideByZero = 0xC0000094;
constexpr uint32_t exceptionThrownObject = 0xE06D7363;
constexpr uint32_t exceptionAbort = 0x40000015;

// What is known about a fault or an escaped exception.
struct SExceptionInfo {
    uint32_t code = 0;
    uintptr_t address = 0;          // the faulting instruction
    uintptr_t params[2] = {0, 0};   // access violation: non-zero when writing; the address
    std::exception_ptr thrown;      // exceptionThrownObject: the object
};

// Filter results.
constexpr int filterExecuteHandler = 1;
constexpr int filterContinueSearch = 0;

void report_error(const char* text, bool silent);
// Formats the exception and reports it; the filter result of the silent or fatal filter.
int report_seh_exception(const SExceptionInfo& info, bool silent);
// Silent report; answers filterExecuteHandler so the guarded block's handler runs.
int seh_exception_filter(const SExceptionInfo& info);
// Report with the message box, then the fatal clean-up; answers filterContinueSearch.
int fatal_exception_filter(const SExceptionInfo& info);

// Inside a catch block: the record of the exception being handled.
SExceptionInfo currentExceptionInfo();
// The report text of an exception record ("exception 0x%08x at ..."), at most
// size - 1 bytes, always terminated.
void describeException(const SExceptionInfo& info, char* out, std::size_t size);

// Installs the handlers of SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT, the
// terminate handler, an alternate signal stack for the calling thread (so a
// stack overflow is reported too) and the barrier of every CThread body.
void installCrashHandlers();

// The exception barrier of a thread body: a corrupt map database escaping the
// body is reported and ends the process with exit code -1; any other
// std::exception is reported and ends only the thread with exit code -1.
// Gives the thread an alternate signal stack for the time of the body.
int runThreadBody(CThreadProc& body);

// Folder of the crash logs (POSIX path); the application directory's
// "debug" folder unless set.
void setCrashLogFolder(const char* posixFolder);
// Called by the fatal filter after the report (the power manager restores
// its defaults there).
void setFatalCleanup(void (*cleanup)());
// Shows the message box (UTF-16, at most 4096 units); without one the text
// goes to standard error.
void setFatalMessageBox(void (*show)(const char16_t* text, const char16_t* title));
// Web address named in the corrupt-database report.
void setProductWebAddress(const char* address);

}  // namespace navsys
