/*
 * Records fatal faults and uncaught exceptions for the user and a log file. installCrashHandlers
 * sends the fatal signals to onFatalSignal on an alternate stack, makes onTerminate the terminate
 * handler and passes runThreadBody to setThreadBarrier. Each route turns its cause into an
 * SExceptionInfo, describeException renders it as one line, and report appends that line to a
 * per-minute file in the crash folder, the program log, standard output and, unless silent, a
 * message box or standard error. The signal route does not resolve the folder and does not build
 * the box, so it relies on what installCrashHandlers and the setters stored earlier. The first
 * thread to claim a fatal report writes it; any other waits until that thread ends the process by
 * re-raising the signal.
 */
#include "NSCrashReport.h"

#include "NSFilePath.h"
#include "NSFileSystem.h"
#include "NSThread.h"
#include "navcore_exceptions.h"
#include "navcore_log.h"
#include "wince/wince_file.h"
#include "wince/wince_kernel.h"

#include <utf8.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

namespace navsys {
namespace {

// Build information of the header line; "?" stands for what the build does not know.
const char* const buildMajor = "1";
const char* const buildMinor = "0";
const char* const buildNumber = "?";
const char* const buildDate = __DATE__;

const char* const fatalIntro = "The program has performed an illegal operation and will be shut down.";
// Longest message-box text in UTF-16 units; longer text is cut after conversion.
constexpr std::size_t boxLimit = 4096;
// onFatalSignal arms an alarm for this many seconds before writing, so a report that hangs is cut
// short by SIGALRM.
constexpr unsigned watchdogSeconds = 10;
constexpr std::size_t altStackSize = 128 * 1024;
constexpr std::size_t pathCapacity = 4096;

using MessageBoxFn = void (*)(const char16_t*, const char16_t*);

// Set before other threads run; read by the signal handlers without locks or
// allocation, hence plain arrays and atomics.
char crashFolder[pathCapacity];
char webAddress[512] = "https://velmorantis.example/maps";
std::atomic<void (*)()> fatalCleanup{nullptr};
std::atomic<MessageBoxFn> messageBox{nullptr};
// Thread id of the fatal report in progress (0: none); the first fault wins.
std::atomic<uint32_t> reportingThread{0};
std::atomic<bool> fatalReported{false};

const int fatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Continues after partial writes and retries a write interrupted by a signal; any other error or a
// zero-byte write ends the loop without notice.
void writeAll(int fd, const char* text, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, text, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
}

void writeText(int fd, const char* text) { writeAll(fd, text, std::strlen(text)); }

// Runs once, outside signal handlers, because it allocates; if the path cannot be converted
// crashFolder stays empty and writeCrashLog then writes no file.
void resolveCrashFolder() {
    if (crashFolder[0])
        return;
    CFilePath folder = CFileSystem::instance().getAppDirectory();
    folder.append("debug");
    // Room for two UTF-16 units per byte plus a terminator; toWide answers a length, which trims
    // the string to what it wrote.
    std::u16string wide(folder.length() * 2 + 1, u'\0');
    wide.resize(folder.toWide(&wide[0], static_cast<unsigned>(wide.size())));
    std::string posix;
    if (wince::to_posix_path(wide.c_str(), posix))
        std::snprintf(crashFolder, sizeof crashFolder, "%s", posix.c_str());
}

// A file named like the folder is removed to make room for it.
void ensureFolder(const char* folder) {
    struct stat st {};
    if (::stat(folder, &st) == 0 && S_ISDIR(st.st_mode))
        return;
    // lstat also finds a symbolic link whose target is missing, which stat reports as absent;
    // whatever is found is removed before mkdir. A failed mkdir makes the later open fail.
    if (::lstat(folder, &st) == 0)
        ::unlink(folder);
    ::mkdir(folder, 0755);
}

// Appends one report to the minute's crash log; `path` and `name` receive the
// file's path and name also when it could not be written.
void writeCrashLog(const char* text, char* path, std::size_t pathSize, char* name, std::size_t nameSize) {
    const wince::System_time t = wince::local_time();
    // Every report in the same minute appends to the same file name.
    std::snprintf(name, nameSize, "crash_%04d-%02d-%02d_%02d%02d.log", t.year, t.month, t.day, t.hour, t.minute);
    std::snprintf(path, pathSize, "%s/%s", crashFolder, name);
    if (!crashFolder[0])
        return;   // no application directory: never write to the file-system root
    ensureFolder(crashFolder);
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char header[256];
    std::snprintf(header, sizeof header,
                  "****** %04d-%02d-%02d %02d:%02d:%02d %s.%s build %s (%s) ******\n\nTechnical information: ",
                  t.year, t.month, t.day, t.hour, t.minute, t.second, buildMajor, buildMinor, buildNumber,
                  buildDate);
    const uint32_t thread = wince::current_thread_id();
    char tail[64];
    // The same thread id twice: as eight hex digits and as a signed decimal.
    std::snprintf(tail, sizeof tail, " (thread %08x / %d)\n\n", thread, static_cast<int>(thread));
    // One writev: concurrent reports to the same file do not interleave.
    iovec parts[3] = {{header, std::strlen(header)},
                      {const_cast<char*>(text), std::strlen(text)},
                      {tail, std::strlen(tail)}};
    ::writev(fd, parts, 3);
    ::close(fd);
}

// The system's path form of a POSIX path ("/a/b" -> "\a\b").
void toSystemForm(const char* posix, char* out, std::size_t size) {
    std::snprintf(out, size, "%s", posix);
    for (char* c = out; *c; ++c)
        if (*c == '/')
            *c = '\\';
}

// In a signal handler, or with no callback set, the text goes to standard error with write calls
// and no allocation. Otherwise invalid UTF-8 is replaced first, since utf8to16 throws on it, and
// the converted text is cut to boxLimit.
void showMessageBox(const char* text, const char* systemPath, bool inSignal) {
    const MessageBoxFn show = messageBox.load();
    if (inSignal || !show) {
        writeText(2, "Fatal error: ");
        writeText(2, fatalIntro);
        writeText(2, "\n\nReason: ");
        writeText(2, text);
        writeText(2, "\n\nCrash log was saved in ");
        writeText(2, systemPath);
        writeText(2, "\n");
        return;
    }
    std::string box = std::string(fatalIntro) + "\n\nReason: " + text + "\n\nCrash log was saved in " + systemPath;
    std::string valid;
    utf8::replace_invalid(box.begin(), box.end(), std::back_inserter(valid));
    std::u16string wide = utf8::utf8to16(valid);
    if (wide.size() > boxLimit)
        wide.resize(boxLimit);
    show(wide.c_str(), u"Fatal error");
}

void report(const char* text, bool silent, bool inSignal) {
    // In a handler the folder must already hold what installCrashHandlers or setCrashLogFolder
    // stored, because resolving it allocates.
    if (!inSignal)
        resolveCrashFolder();
    char path[pathCapacity + 64];
    char name[64];
    writeCrashLog(text, path, sizeof path, name, sizeof name);
    char systemPath[sizeof path];
    toSystemForm(path, systemPath, sizeof systemPath);
    se_log_err("report_error(): %s; crash log saved in %s", text, systemPath);
    se_log_flush();
    writeText(1, fatalIntro);
    writeText(1, "\nReason: ");
    writeText(1, text);
    writeText(1, "\nCrash log was saved in ");
    // Standard output gets only the file name; the program log and the message box get the full
    // system path.
    writeText(1, name);
    writeText(1, "\n\n");
    if (!silent)
        showMessageBox(text, systemPath, inSignal);
}

void runFatalCleanup() {
    if (void (*cleanup)() = fatalCleanup.load())
        cleanup();
}

// Demangles with the C++ ABI and falls back to the mangled name when that fails; free on the null
// result of a failed demangle does nothing.
std::string typeName(const std::type_info* type) {
    if (!type)
        return "<unknown>";
    int status = 0;
    char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type->name();
    std::free(demangled);
    return name;
}

// "%s, e.what(): %s" of a thrown object; what() of an object that is not a
// std::exception is unavailable.
std::string describeThrown(const std::exception_ptr& thrown) {
    // No stored exception: an empty description.
    if (!thrown)
        return "";
    try {
        // Rethrowing lets the catch clauses tell a std::exception from any other object;
        // __cxa_current_exception_type names the object now being handled in either clause.
        std::rethrow_exception(thrown);
    } catch (const std::exception& e) {
        const char* what = e.what();
        return typeName(abi::__cxa_current_exception_type()) + ", e.what(): " + (what ? what : "<null>");
    } catch (...) {
        return typeName(abi::__cxa_current_exception_type()) + ", e.what(): <unavailable>";
    }
}

// Program counter saved in the signal context; 0 on other architectures.
uintptr_t faultingInstruction(void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

bool faultWasWrite(void* context) {
#if defined(__x86_64__)
    // Bit 1 of the page-fault error code is set for a write access.
    return (static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
    (void)context;
    return false;
#endif
}

// Maps a signal and its si_code to the exception code describeException prints; any signal not
// listed, SIGABRT included, yields exceptionAbort.
uint32_t exceptionCode(int signal, int code) {
    switch (signal) {
    case SIGSEGV: return exceptionAccessViolation;
    case SIGBUS: return code == BUS_ADRALN ? 0x80000002u : exceptionInPageError;
    case SIGILL: return code == ILL_PRVOPC || code == ILL_PRVREG ? 0xC0000096u : exceptionIllegalInstruction;
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV: return exceptionIntegerDivideByZero;
        case FPE_INTOVF: return 0xC0000095u;
        case FPE_FLTDIV: return 0xC000008Eu;
        case FPE_FLTOVF: return 0xC0000091u;
        case FPE_FLTUND: return 0xC0000093u;
        case FPE_FLTRES: return 0xC000008Fu;
        default: return 0xC0000090u;
        }
    default: return exceptionAbort;
    }
}

SExceptionInfo infoFromSignal(int signal, const siginfo_t* si, void* context) {
    SExceptionInfo info;
    info.code = exceptionCode(signal, si->si_code);
    // A positive si_code means the kernel raised the signal for a fault; kill, raise and abort
    // give 0 or less and carry no faulting instruction, so the address stays 0.
    const bool kernelFault = si->si_code > 0 && signal != SIGABRT;
    info.address = kernelFault ? faultingInstruction(context) : 0;
    // params[0] is 1 for a write and params[1] is the data address, as describeException reads
    // them for an access violation.
    if (info.code == exceptionAccessViolation && kernelFault) {
        info.params[0] = faultWasWrite(context) ? 1 : 0;
        info.params[1] = reinterpret_cast<uintptr_t>(si->si_addr);
    }
    return info;
}

// Restores the default action and re-raises, so the process ends with the signal's own status.
// While the handler runs the signal is blocked, so raise only makes it pending and the unblock
// delivers it; _exit covers a return.
[[noreturn]] void endWithSignal(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    raise(signal);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    _exit(128 + signal);
}

// Makes the calling thread the one that reports. False when another report
// is in progress; a thread that faults inside its own report ends the process.
bool claimFatalReport(int signal) {
    const uint32_t me = wince::current_thread_id();
    uint32_t expected = 0;
    if (reportingThread.compare_exchange_strong(expected, me))
        return true;
    // expected now holds the thread that owns the report; the same thread means a fault during its
    // own report, which ends at once instead of recursing.
    if (expected == me)
        endWithSignal(signal);
    return false;
}

void onFatalSignal(int signal, siginfo_t* si, void* context) {
    if (!claimFatalReport(signal)) {
        for (;;)
            pause();   // the reporting thread ends the process
    }
    if (!fatalReported.exchange(true)) {
        // Armed before the file, log, message and cleanup work, any of which may hang.
        alarm(watchdogSeconds);
        char text[512];
        describeException(infoFromSignal(signal, si, context), text, sizeof text);
        report(text, false, true);
        // Cleanup runs after the report is written; a fault inside it ends the process through
        // claimFatalReport on the same thread.
        runFatalCleanup();
    }
    endWithSignal(signal);
}

void onTerminate() {
    const std::exception_ptr thrown = std::current_exception();
    // Only a terminate with an exception in flight is reported here. The claim holds through the
    // abort below, so its SIGABRT ends the process in onFatalSignal without a second report; if
    // another thread holds the claim, the handler waits for it.
    if (thrown && claimFatalReport(SIGABRT) && !fatalReported.exchange(true)) {
        SExceptionInfo info;
        info.code = exceptionThrownObject;
        info.thrown = thrown;
        fatal_exception_filter(info);
    }
    std::abort();
}

// An alternate signal stack for the calling thread, so that a stack overflow
// can still be reported; removed again when the guard ends.
class AltSignalStack {
public:
    AltSignalStack() {
        stack_t current{};
        // Installs a stack only when the thread has none; otherwise the guard owns nothing and its
        // destructor leaves the stack alone.
        if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE))
            return;
        memory_ = std::malloc(altStackSize);
        stack_t stack{};
        stack.ss_sp = memory_;
        stack.ss_size = altStackSize;
        if (!memory_ || sigaltstack(&stack, nullptr) != 0) {
            std::free(memory_);
            memory_ = nullptr;
        }
    }
    ~AltSignalStack() {
        if (!memory_)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        std::free(memory_);
    }
    AltSignalStack(const AltSignalStack&) = delete;
    AltSignalStack& operator=(const AltSignalStack&) = delete;
    AltSignalStack(AltSignalStack&&) = delete;
    AltSignalStack& operator=(AltSignalStack&&) = delete;

private:
    void* memory_ = nullptr;
};

}  // namespace

void describeException(const SExceptionInfo& info, char* out, std::size_t size) {
    if (size == 0)
        return;
    // snprintf cuts long text and terminates it whenever size is above 0, hence the early return
    // for 0.
    if (info.code == exceptionAccessViolation) {
        std::snprintf(out, size,
                      "exception 0x%08x (access violation) at 0x%08" PRIxPTR " while %s address 0x%08" PRIxPTR,
                      info.code, info.address, info.params[0] ? "writing" : "reading", info.params[1]);
    } else if (info.code == exceptionThrownObject) {
        std::string thrown;
        // Building the description allocates and may throw; a failure leaves the thrown part empty
        // rather than escaping from a crash path.
        try {
            thrown = describeThrown(info.thrown);
        } catch (...) {
            thrown.clear();
        }
        std::snprintf(out, size, "exception 0x%08x at 0x%08" PRIxPTR "; %s", info.code, info.address,
                      thrown.c_str());
    } else {
        std::snprintf(out, size, "exception 0x%08x at 0x%08" PRIxPTR, info.code, info.address);
    }
}

void report_error(const char* text, bool silent) { report(text ? text : "", silent, false); }

int report_seh_exception(const SExceptionInfo& info, bool silent) {
    char text[2048];
    describeException(info, text, sizeof text);
    report_error(text, silent);
    // A silent report lets the caller's handler run; a shown one continues the search so the
    // exception reaches the next handler.
    return silent ? filterExecuteHandler : filterContinueSearch;
}

int seh_exception_filter(const SExceptionInfo& info) {
    report_seh_exception(info, true);
    return filterExecuteHandler;
}

int fatal_exception_filter(const SExceptionInfo& info) {
    report_seh_exception(info, false);
    runFatalCleanup();
    return filterContinueSearch;
}

SExceptionInfo currentExceptionInfo() {
    SExceptionInfo info;
    info.code = exceptionThrownObject;
    // The return address of this call, a point in the caller, not where the object was thrown.
    info.address = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    info.thrown = std::current_exception();
    return info;
}

void installCrashHandlers() {
    resolveCrashFolder();
    static AltSignalStack mainStack;
    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    // SA_SIGINFO supplies the siginfo and context infoFromSignal reads; SA_ONSTACK runs the
    // handler on the thread's alternate stack, so a stack overflow can still be reported. Without
    // SA_NODEFER the handled signal stays blocked while the handler runs.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : fatalSignals)
        sigaction(signal, &action, nullptr);
    std::set_terminate(onTerminate);
    setThreadBarrier(runThreadBody);
}

int runThreadBody(CThreadProc& body) {
    // Each thread body runs with its own alternate stack, removed when the body ends.
    AltSignalStack stack;
    try {
        return body.run();
    } catch (const navcore::E_store_db_error& e) {
        const std::string text = "Map database " + e.path() + " is corrupt (" + e.message() +
                                 "); please re-download from " + webAddress;
        report_error(text.c_str(), false);
        // A corrupt map database ends the whole process at once, without destructors or atexit
        // handlers; other std::exception types only end the thread with -1, and any other object
        // propagates.
        std::_Exit(-1);
    } catch (const std::exception& e) {
        report_error(e.what(), false);
        return -1;
    }
}

void setCrashLogFolder(const char* posixFolder) {
    // Meant to run before other threads, since the handlers read crashFolder without locks; a null
    // folder empties it, so no file is written.
    std::snprintf(crashFolder, sizeof crashFolder, "%s", posixFolder ? posixFolder : "");
}

void setFatalCleanup(void (*cleanup)()) { fatalCleanup.store(cleanup); }

void setFatalMessageBox(MessageBoxFn show) { messageBox.store(show); }

void setProductWebAddress(const char* address) {
    std::snprintf(webAddress, sizeof webAddress, "%s", address ? address : "");
}

}  // namespace navsys
