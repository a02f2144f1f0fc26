/*
 * Tests the crash reporter. Each fixture test points the crash-log folder into a temporary
 * directory and swaps the message box and cleanup hooks for recorders, so reports can be checked
 * in the files, the captured log, stdout and the recorded boxes. Report files are parsed back with
 * a regular expression into their texts and the per-minute file names their headers imply. Fatal
 * faults and signals run in child processes through death tests. Thread tests check that an
 * exception leaving a thread body ends either that thread alone or the whole process.
 */
#include "NSCrashReport.h"
#include "NSThread.h"
#include "navcore_exceptions.h"
#include "log_capture.h"
#include "temp_dir.h"
#include "wince/wince_thread.h"

#include <cstdint>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <regex>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace navsys;
using testing_support::LogCapture;
using testing_support::read_file;

namespace {

std::vector<std::u16string> boxes;
int cleanups = 0;

// Stands in for the fatal message box: it checks the title and keeps the text for later
// comparison.
void captureBox(const char16_t* text, const char16_t* title) {
    EXPECT_EQ(std::u16string(title), u"Fatal error");
    boxes.emplace_back(text);
}

void countCleanup() { ++cleanups; }

class CrashReportTest : public ::testing::Test {
protected:
    // The hooks are installed before the recorders are reset, and TearDown clears all three hooks
    // so no recorder outlives the fixture.
    void SetUp() override {
        setCrashLogFolder(folder_.c_str());
        setFatalMessageBox(captureBox);
        setFatalCleanup(countCleanup);
        boxes.clear();
        cleanups = 0;
        LogCapture::instance().clear();
    }
    void TearDown() override {
        setCrashLogFolder(nullptr);
        setFatalMessageBox(nullptr);
        setFatalCleanup(nullptr);
    }

    // Crash-log file names, sorted.
    std::vector<std::string> logFiles() const {
        std::vector<std::string> names;
        if (DIR* d = opendir(folder_.c_str())) {
            // Entries beginning with a dot, including . and .., are skipped, so only report files
            // are listed.
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.')
                    names.emplace_back(e->d_name);
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string allLogs() const {
        std::string all;
        for (const std::string& name : logFiles())
            all += read_file(folder_ + "/" + name);
        return all;
    }
    std::string systemPath(const std::string& name) const {
        std::string path = folder_ + "/" + name;
        // Gives the path in the form the reporter prints, with backslashes in place of slashes.
        std::replace(path.begin(), path.end(), '/', '\\');
        return path;
    }

    testing_support::TempDir dir_;
    // Relies on dir_ being declared first, since members are initialised in declaration order.
    std::string folder_ = dir_.file("debug");
};

// One report as it stands in the file: header, technical line, blank lines.
const std::regex reportPattern(
    R"(\*{6} (\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):\d\d 1\.0 build \? \([^)]+\) \*{6}\n\n)"
    R"(Technical information: ([^\n]*) \(thread ([0-9a-f]{8}) / (\d+)\)\n\n)");

struct ParsedReport {
    std::string fileName;   // the file its header's minute names
    std::string text;
};

// Reads reports back to back from the start; match_continuous stops at the first text that is not
// a whole report, and that leftover goes to rest. Groups 1 to 5 give the date, hour and minute, so
// a header at 09:05 names a file ending in _0905.log. Group 6 is the report text, and groups 7 and
// 8 are the same thread id in hex and in decimal.
std::vector<ParsedReport> parseReports(const std::string& content, std::string* rest) {
    std::vector<ParsedReport> reports;
    auto it = content.cbegin();
    std::smatch m;
    while (std::regex_search(it, content.cend(), m, reportPattern, std::regex_constants::match_continuous)) {
        EXPECT_EQ(std::stoul(m[7].str(), nullptr, 16), std::stoul(m[8].str())) << "thread id in hex and decimal";
        reports.push_back({"crash_" + m[1].str() + "-" + m[2].str() + "-" + m[3].str() + "_" + m[4].str() +
                               m[5].str() + ".log",
                           m[6].str()});
        // Continues after the blank line that ends this report.
        it = m[0].second;
    }
    *rest = std::string(it, content.cend());
    return reports;
}

}  // namespace

// Each report must sit in the file named after its own header minute, with nothing left over.
// Three quick reports can cross at most one minute boundary, hence at most two files.
TEST_F(CrashReportTest, ReportsOfOneMinuteShareAFileAndANewMinuteStartsAnother) {
    const char* texts[] = {"first report", "second report", "third report"};
    for (const char* text : texts)
        report_error(text, true);
    std::vector<ParsedReport> found;
    for (const std::string& name : logFiles()) {
        std::string rest;
        for (const ParsedReport& r : parseReports(read_file(folder_ + "/" + name), &rest)) {
            EXPECT_EQ(r.fileName, name) << r.text;
            found.push_back(r);
        }
        EXPECT_EQ(rest, "") << name;
    }
    ASSERT_EQ(found.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(found[i].text, texts[i]);
    EXPECT_LE(logFiles().size(), 2u);
}

TEST_F(CrashReportTest, ReportLogsFlushesPrintsAndShowsTheBoxUnlessSilent) {
    for (bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "silent" : "with box");
        boxes.clear();
        LogCapture::instance().clear();
        // Taken before the report, so the check below proves that report_error flushed the log
        // itself.
        const int flushesBefore = LogCapture::instance().flushes();
        testing::internal::CaptureStdout();
        report_error("disk on fire", silent);
        const std::string out = testing::internal::GetCapturedStdout();

        ASSERT_FALSE(logFiles().empty());
        const std::string name = logFiles().back();
        const auto lines = LogCapture::instance().matching("report_error(): disk on fire; crash log saved in ");
        ASSERT_EQ(lines.size(), 1u);
        // The log line names the file in backslash form, while stdout gives only the bare file
        // name.
        EXPECT_NE(lines[0].find("saved in " + systemPath(name)), std::string::npos) << lines[0];
        EXPECT_GT(LogCapture::instance().flushes(), flushesBefore);
        EXPECT_EQ(out, "The program has performed an illegal operation and will be shut down.\nReason: disk on fire\n"
                       "Crash log was saved in " + name + "\n\n");
        ASSERT_EQ(boxes.size(), silent ? 0u : 1u);
        if (!silent) {
            const std::string path = systemPath(name);
            EXPECT_EQ(boxes[0], u"The program has performed an illegal operation and will be shut down.\n\n"
                                u"Reason: disk on fire\n\nCrash log was saved in " +
                                    std::u16string(path.begin(), path.end()));
        }
    }
}

// A 5000-character reason comes out of the box at 4096 characters, yet the crash log keeps all of
// it.
TEST_F(CrashReportTest, LongTextIsCutInTheBoxButNotInTheFile) {
    const std::string text(5000, 'x');
    testing::internal::CaptureStdout();
    report_error(text.c_str(), false);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].size(), 4096u);
    EXPECT_NE(allLogs().find("Technical information: " + text + " (thread "), std::string::npos);
}

TEST_F(CrashReportTest, FileNamedDebugMakesRoomForTheFolder) {
    // A plain file stands where the folder should go; the report must still leave a folder there
    // that holds the report.
    dir_.write("debug", "not a folder");
    testing::internal::CaptureStdout();
    report_error("after a stray file", true);
    testing::internal::GetCapturedStdout();
    struct stat st {};
    ASSERT_EQ(stat(folder_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_NE(allLogs().find("after a stray file"), std::string::npos);
}

namespace {

// A what() that returns null must show as <null>, unlike a thrown int, which has no what() and
// shows as <unavailable>.
struct NullWhat : std::exception {
    const char* what() const noexcept override { return nullptr; }
};

SExceptionInfo thrownInfo(std::exception_ptr p) {
    SExceptionInfo info;
    info.code = exceptionThrownObject;
    info.address = 0x401000;
    info.thrown = p;
    return info;
}

}  // namespace

TEST(ExceptionDescription, NamesCodeAddressAccessAndThrownObject) {
    SExceptionInfo write, read, divide;
    write.code = read.code = exceptionAccessViolation;
    write.address = read.address = divide.address = 0x401a2c;
    // Only write sets params[0] to 1, and only its text says writing; params[1] is the faulting
    // address, 16, shown as 0x00000010.
    write.params[0] = 1;
    write.params[1] = read.params[1] = 16;
    divide.code = exceptionIntegerDivideByZero;
    const struct {
        SExceptionInfo info;
        const char* text;
    } cases[] = {
        {write, "exception 0xc0000005 (access violation) at 0x00401a2c while writing address 0x00000010"},
        {read, "exception 0xc0000005 (access violation) at 0x00401a2c while reading address 0x00000010"},
        {divide, "exception 0xc0000094 at 0x00401a2c"},
        {thrownInfo(std::make_exception_ptr(std::runtime_error("boom"))),
         "exception 0xe06d7363 at 0x00401000; std::runtime_error, e.what(): boom"},
        {thrownInfo(std::make_exception_ptr(NullWhat())),
         "exception 0xe06d7363 at 0x00401000; (anonymous namespace)::NullWhat, e.what(): <null>"},
        {thrownInfo(std::make_exception_ptr(42)), "exception 0xe06d7363 at 0x00401000; int, e.what(): <unavailable>"},
    };
    for (const auto& c : cases) {
        char text[256];
        describeException(c.info, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
}

TEST_F(CrashReportTest, SilentFilterGoesOnAndFatalFilterShowsTheBoxAndCleansUp) {
    testing::internal::CaptureStdout();
    try {
        throw std::out_of_range("index 7");
    } catch (...) {
        // The silent filter lets the handler run and shows nothing. The fatal filter below shows
        // the box, runs the cleanup once and lets the search go on. Both log the thrown object's
        // type and text, hence the count of two.
        EXPECT_EQ(seh_exception_filter(currentExceptionInfo()), filterExecuteHandler);
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(cleanups, 0);
        EXPECT_EQ(fatal_exception_filter(currentExceptionInfo()), filterContinueSearch);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(cleanups, 1);
    EXPECT_EQ(LogCapture::instance().count("; std::out_of_range, e.what(): index 7; crash log saved in"), 2u);
}

namespace {

// Deeper than any stack: the limit only keeps the compiler from seeing an endless recursion.
[[gnu::noinline]] int recurse(volatile int depth) {
    // Each call holds 512 volatile bytes, so the stack runs out long before the depth limit is
    // reached.
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    return depth > (1 << 30) ? 0 : recurse(depth + 1) + frame[0];
}

using Action = void (*)();

// One fault that a child process provokes, the signal it must die of, and the report text expected
// for it.
struct FatalCase {
    const char* what;
    Action action;
    int signal;
    const char* text;   // regular expression of the report text
};

// Read through a volatile so the compiler cannot see the bad address.
volatile std::uintptr_t faultAddress = 16;

const FatalCase fatalCases[] = {
    {"write to address 16", [] { *reinterpret_cast<volatile int*>(faultAddress) = 1; }, SIGSEGV,
     "exception 0xc0000005 \\(access violation\\) at 0x[0-9a-f]{8,} while writing address 0x00000010"},
    {"read from address 16", [] { (void)*reinterpret_cast<volatile int*>(faultAddress); }, SIGSEGV,
     "exception 0xc0000005 \\(access violation\\) at 0x[0-9a-f]{8,} while reading address 0x00000010"},
    {"stack overflow", [] { recurse(0); }, SIGSEGV,
     "exception 0xc0000005 \\(access violation\\) at 0x[0-9a-f]{8,} while writing address 0x[0-9a-f]{8,}"},
    {"integer division by zero",
     [] {
         // Volatile operands keep the division for run time, so it traps instead of being folded
         // away.
         volatile int zero = 0, one = 1;
         volatile int r = one / zero;
         (void)r;
     },
     SIGFPE, "exception 0xc0000094 at 0x[0-9a-f]{8,}"},
    {"abort", [] { std::abort(); }, SIGABRT, "exception 0x40000015 at 0x00000000"},
    {"uncaught exception", [] { std::thread([] { throw std::runtime_error("boom"); }).join(); }, SIGABRT,
     "exception 0xe06d7363 at 0x[0-9a-f]{8,}; std::runtime_error, e.what\\(\\): boom"},
    {"illegal instruction", [] { raise(SIGILL); }, SIGILL, "exception 0xc000001d at 0x00000000"},
    {"bus error", [] { raise(SIGBUS); }, SIGBUS, "exception 0xc0000006 at 0x00000000"},
};

}  // namespace

// EXPECT_EXIT runs the block in a child process. There, core dumps are turned off, the log goes to
// a file of its own, and the box hook is cleared before the handlers are installed. stderr must
// then carry the report text, and the process must die of the expected signal. Afterwards the
// parent reads the newest report file, last in sorted order, and checks that log file.
TEST_F(CrashReportTest, FaultInAChildProcessWritesTheCrashLogAndEndsIt) {
    for (const FatalCase& c : fatalCases) {
        SCOPED_TRACE(c.what);
        const std::string logFile = dir_.file(std::string("log of ") + c.what);
        EXPECT_EXIT(
            {
                const rlimit noCore{};
                setrlimit(RLIMIT_CORE, &noCore);
                se_log_add_file_sink(logFile.c_str(), false);
                se_log_enable(true);
                setFatalMessageBox(nullptr);
                installCrashHandlers();
                c.action();
            },
            ::testing::KilledBySignal(c.signal), std::string("Fatal error: .*Reason: ") + c.text);

        std::string rest;
        const auto reports = parseReports(read_file(folder_ + "/" + logFiles().back()), &rest);
        ASSERT_FALSE(reports.empty());
        EXPECT_TRUE(std::regex_match(reports.back().text, std::regex(c.text))) << reports.back().text;
        EXPECT_TRUE(std::regex_search(read_file(logFile),
                                      std::regex(std::string("report_error\\(\\): ") + c.text +
                                                 "; crash log saved in .*crash_.*\\.log")))
            << read_file(logFile);
    }
}

namespace {

class Thrower : public CThreadProc {
public:
    explicit Thrower(bool corruptDatabase) : corruptDatabase_(corruptDatabase) {}
    int run() override {
        // Waits until the test holds the end handle and is capturing stdout, so the throw comes
        // only after that.
        go->wait();
        if (corruptDatabase_)
            throw navcore::E_store_db_error("\\maps\\monaco.db", "bad page checksum");
        throw std::length_error("route too long");
    }
    TRefPtr<CSysEvent> go{CSysEvent::create(true, false)};

private:
    bool corruptDatabase_;
};

}  // namespace

// The thread must end with exit code 0xFFFFFFFF, its auto-delete object must be gone, one box must
// be shown and the report must hold the text, while the test process keeps running.
TEST_F(CrashReportTest, ExceptionEscapingAThreadBodyEndsOnlyThatThread) {
    installCrashHandlers();
    TRefPtr<Thrower> body(new Thrower(false));
    CThread* thread = CThread::create(body.get(), "thrower", true, 0, 0);
    ASSERT_NE(thread, nullptr);
    wince::Handle ended = thread->endHandle();
    testing::internal::CaptureStdout();
    body->go->set();
    ASSERT_EQ(wince::wait_for(ended, 5000), wince::wait_object_0);
    testing::internal::GetCapturedStdout();
    uint32_t code = 0;
    ASSERT_TRUE(wince::get_exit_code(ended, code));
    wince::close_handle(ended);
    EXPECT_EQ(code, 0xFFFFFFFFu);
    EXPECT_EQ(body->thread(), nullptr) << "the auto-delete thread object is gone";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(allLogs().find("Technical information: route too long (thread "), std::string::npos);
}

// A store database error escaping a thread ends the whole process with code 255. The report turns
// it into a corrupt-map message that carries the product web address.
TEST_F(CrashReportTest, CorruptMapDatabaseEscapingAThreadBodyEndsTheProcess) {
    EXPECT_EXIT(
        {
            setFatalMessageBox(nullptr);
            installCrashHandlers();
            setProductWebAddress("https://maps.example");
            TRefPtr<Thrower> body(new Thrower(true));
            CThread::create(body.get(), "reader", false, 0, 0);
            body->go->set();
            for (;;)
                pause();
        },
        ::testing::ExitedWithCode(255), "Fatal error: ");
    EXPECT_NE(allLogs().find("Technical information: Map database \\maps\\monaco.db is corrupt (bad page checksum); "
                             "please re-download from https://maps.example (thread "),
              std::string::npos)
        << allLogs();
}
