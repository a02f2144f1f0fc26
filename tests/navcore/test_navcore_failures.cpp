/*
 * Checks the failure routines behind the engine's checks. A passing check returns its value
 * silently. A failing check logs a level 3 line, then throws an exception whose what() repeats
 * that line after the class tag and before the last-error part. Each case starts a fresh log
 * capture and clears the last error, so the text can be compared exactly. The last tests show that
 * the exception is still raised with logging off, and that navcore_abort ends the process after
 * writing its report.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "navcore_exceptions.h"
#include "navcore_tools.h"
#include "runtime_log_capture.h"
#include "temp_dir.h"
#include "wince/wince_kernel.h"

using namespace navcore;
using runtime_test::Log_capture;
using runtime_test::message_of;

// On success each check returns its argument unchanged: a pointer, or a nonzero integer such as a
// count from a system call.
TEST(FailureRoutines, PassingChecksReturnTheirValueAndLogNothing) {
    auto& log = Log_capture::start();
    int object = 0;
    EXPECT_TRUE(navcore_assert(true, "x > 0", "f.cpp", 12));
    EXPECT_EQ(navcore_check_ptr(&object, "p", "f.cpp", 13), &object);
    EXPECT_EQ(navcore_check_ptr(37, "GetDateFormatW(...)", "f.cpp", 14), 37);
    EXPECT_EQ(navcore_check_winapi(260u, "GetModuleFileName(0, buf, MAX_PATH)", "f.cpp", 15), 260u);
    EXPECT_TRUE(log.events().empty());
}

// Apart from the level 3 line, only level 0 flush events may appear.
TEST(FailureRoutines, AssertionLogsAndFlushesBeforeItThrows) {
    auto& log = Log_capture::start();
    wince::set_last_error(0);
    try {
        navcore_assert(false, "x > 0", "navcore_tools.cpp", 12);
        FAIL() << "no exception";
    } catch (const E_assertion_failed& e) {
        EXPECT_STREQ(e.what(),
                     "assertion-failed-error: Assertion \"x > 0\" failed in navcore_tools.cpp at "
                     "line 12 (0)");
    }
    // The line, then a flush (a periodic flush may come in between).
    const auto events = log.events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].level, 3);
    EXPECT_EQ(message_of(events[0].line),
              "Assertion \"x > 0\" failed in navcore_tools.cpp at line 12");
    for (std::size_t i = 1; i < events.size(); ++i)
        EXPECT_EQ(events[i].level, 0) << "only flushes follow the line";
}

// A null pointer given to navcore_check_ptr and a zero given to navcore_check_winapi land in the
// same classes as the direct routines. The HRESULT is printed as unpadded lowercase hex (0x1a)
// followed by empty parentheses. Each logged line must appear exactly once.
TEST(FailureRoutines, EachRoutineLogsAndThrowsItsOwnClassWithTheSameText) {
    const struct {
        std::function<void()> call;
        std::string line;
        std::string tag;
    } cases[] = {
        {[] { navcore_assertion_failed("p != 0", "a.cpp", 1); },
         "Assertion \"p != 0\" failed in a.cpp at line 1", "assertion-failed-error"},
        {[] { navcore_check_ptr(static_cast<int*>(nullptr), "p", "b.cpp", 2); },
         "Assertion \"p\" failed in b.cpp at line 2", "assertion-failed-error"},
        {[] { navcore_winapi_failed("VirtualFree(p, 0, MEM_RELEASE)", "c.cpp", 3); },
         "\"VirtualFree(p, 0, MEM_RELEASE)\" failed in c.cpp at line 3", "failed-winapi-call-error"},
        {[] { navcore_check_winapi(0, "GetModuleFileName(0, buf, MAX_PATH)", "d.cpp", 4); },
         "\"GetModuleFileName(0, buf, MAX_PATH)\" failed in d.cpp at line 4",
         "failed-winapi-call-error"},
        {[] { navcore_com_failed(static_cast<std::int32_t>(0x8000FFFF), "CoCreate()", "e.cpp", 5); },
         "\"CoCreate()\" failed with HRESULT of 0x8000ffff () in e.cpp at line 5",
         "failed-com-call-error"},
        {[] { navcore_com_failed(0x1A, "Co()", "e.cpp", 6); },
         "\"Co()\" failed with HRESULT of 0x1a () in e.cpp at line 6", "failed-com-call-error"},
        {[] { navcore_invalid_handle("CreateFileW(...)", "g.cpp", 7); },
         "\"CreateFileW(...)\" resulted in invalid handle in g.cpp at line 7",
         "invalid-handle-error"},
    };
    for (const auto& c : cases) {
        auto& log = Log_capture::start();
        wince::set_last_error(0);
        std::string text;
        try {
            c.call();
        } catch (const E_base_mixin& e) {
            text = e.what();
        }
        EXPECT_EQ(text, c.tag + ": " + c.line + " (0)");
        const auto lines = log.lines_with(c.line);
        ASSERT_EQ(lines.size(), 1u) << c.line;
        EXPECT_EQ(lines[0].level, 3);
    }
}

// The capture sets the last error to 28 while it logs, yet the exception reports 2. So the code
// kept is the one from before the routine ran, not whatever logging leaves behind.
TEST(FailureRoutines, ExceptionKeepsTheLastErrorOfTheFailedCallAcrossLogging) {
    Log_capture::start().clobber_last_error(28);
    wince::set_last_error(2);
    try {
        navcore_winapi_failed("DeleteFileW(path)", "h.cpp", 9);
        FAIL() << "no exception";
    } catch (const E_failed_winapi_call& e) {
        EXPECT_EQ(e.last_error(), 2u);
        EXPECT_EQ(std::string(e.what()), "failed-winapi-call-error: \"DeleteFileW(path)\" failed in "
                                         "h.cpp at line 9 (2, " + wince::error_text(2) + ")");
    }
}

// Disabling the log silences the line but not the throw, and no line is captured.
TEST(FailureRoutines, WithTheLogOffTheExceptionIsStillRaised) {
    auto& log = Log_capture::start();
    se_log_enable(false);
    EXPECT_THROW(navcore_assert(false, "false", "i.cpp", 1), E_assertion_failed);
    EXPECT_THROW(navcore_invalid_handle("h", "i.cpp", 2), E_invalid_handle);
    se_log_enable(true);
    EXPECT_EQ(log.line_count(), 0u);
}

// EXPECT_EXIT runs the block in a child process, which sets up its own file sink. The parent then
// reads that file, so the report must reach it before the exit with code 1. The console gives the
// place as "file(line)", the log as "file line N". The non-ASCII bytes in the reason must pass
// through unchanged in both.
TEST(FailureRoutines, AbortEndsTheProcessWithItsReportWritten) {
    testing_support::TempDir dir;
    const std::string log_path = dir.file("abort.log");
    EXPECT_EXIT(
        {
            se_log_init();
            se_log_enable(true);
            se_log_add_file_sink(log_path.c_str(), false);
            navcore_abort("heap walk found a loop \xc3\xbc", "navcore_alloc_mgmt.cpp", 77);
        },
        testing::ExitedWithCode(1),
        "System error.*The program has performed an illegal operation and will be shut "
        "down\\..*Reason: heap walk found a loop \xc3\xbc.*navcore_alloc_mgmt\\.cpp\\(77\\)");
    const std::string written = testing_support::read_file(log_path);
    EXPECT_NE(written.find("navcore_abort(): heap walk found a loop \xc3\xbc in "
                           "navcore_alloc_mgmt.cpp line 77"),
              std::string::npos)
        << written;
}
