/*
 * Tests the engine log through its public calls and its prefix formatter. Capture_sink records
 * each delivered line with its level and counts flushes, and file sinks are read back with
 * file_lines as CRLF-terminated lines. Log state is process-wide, so each test calls log_on first
 * and registers a fresh sink, which sees only the lines logged after it was added. Lines are
 * checked with regexes built around the calling thread's id, and flush timing is driven on the
 * wince test clock. Truncation at se_log_max_line, interleaving across threads and flushing on
 * exit are also covered.
 */
#include "navcore_log.h"

#include "temp_dir.h"
#include "wince/wince_kernel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using navcore::detail::Se_log_prefix_fields;

// Worked length with memory figures off: "(info " is 6, eight hex digits and a space 9,
// "14:03:07.0042" 13, ") " 2, total 30. With memory figures on, the prefix is longer and this
// offset no longer holds.
constexpr std::size_t prefix_length = 30;  // "(info 0000012a 14:03:07.0042) "

// Sinks stay registered for the whole process, so test sinks are never freed.
class Capture_sink : public navcore::Se_log_sink {
public:
    // The sink is returned by reference so the test can query it after logging. It is added after
    // log_on, so its counts start at zero even though earlier tests' sinks still receive the same
    // lines.
    static Capture_sink& make() {
        auto* sink = new Capture_sink;
        se_log_add_sink(sink);
        return *sink;
    }

    // Locked because the thread test logs from eight threads at once. The stored line keeps its
    // prefix, and the level is recorded exactly as it was passed in.
    void write(int level, const char* line) override {
        std::lock_guard<std::mutex> guard(mutex_);
        levels_.push_back(level);
        lines_.emplace_back(line);
    }
    // Counted rather than acted on, so the flush-period test can compare the count before and
    // after each step.
    void flush() override {
        std::lock_guard<std::mutex> guard(mutex_);
        ++flushes_;
    }

    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> guard(mutex_);
        return lines_;
    }
    std::vector<int> levels() {
        std::lock_guard<std::mutex> guard(mutex_);
        return levels_;
    }
    int flushes() {
        std::lock_guard<std::mutex> guard(mutex_);
        return flushes_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<int> levels_;
    int flushes_ = 0;
};

// Memory figures are switched off so every prefix has the fixed 30-character form that
// prefix_length and own_prefix_pattern assume. This also undoes a disable or a memory-stats switch
// left behind by an earlier test.
void log_on() {
    se_log_init();
    se_log_enable(true);
    se_log_enable_memory_stats(false);
}

// 128 bytes covers the longest expected prefix, the one with virt:6442450944K, which is under 60
// characters.
std::string prefix_of(const Se_log_prefix_fields& fields) {
    char buffer[128];
    navcore::detail::se_log_format_prefix(buffer, sizeof buffer, fields);
    return buffer;
}

// Prefix without memory figures, any time, the calling thread's id.
std::string own_prefix_pattern(const char* level) {
    // %08x gives the eight lowercase hex digits the prefix uses, for example 0x12a as 0000012a.
    // The time part of the pattern requires four millisecond digits starting with 0, as in .0042.
    char id[16];
    std::snprintf(id, sizeof id, "%08x", wince::current_thread_id());
    return std::string("^\\(") + level + " " + id + " \\d\\d:\\d\\d:\\d\\d\\.0\\d\\d\\d\\) ";
}

// Only text ended by CRLF becomes a line. A trailing fragment, or a line ended by a bare LF,
// leaves start short of the size and fails the EXPECT. An empty file gives an empty vector.
std::vector<std::string> file_lines(const std::string& path) {
    std::vector<std::string> lines;
    const std::string content = testing_support::read_file(path);
    std::size_t start = 0;
    for (std::size_t end; (end = content.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(content.substr(start, end - start));
    EXPECT_EQ(start, content.size()) << "text after the last line end";
    return lines;
}

TEST(EngineLog, PrefixShowsLevelThreadTimeAndMemoryFigures) {
    // 14:03:07 is 50587 s, so the value is 50587042 ms plus 20000 whole days. The expected prefix
    // shows only 14:03:07.0042, so whole days are dropped and only the time of day is printed.
    const std::uint64_t at_14_03_07_042 = ((14 * 3600 + 3 * 60 + 7) * 1000ull + 42) + 86400000ull * 20000;
    struct Case {
        Se_log_prefix_fields fields;
        const char* expected;
    } cases[] = {
        {{1, 0x12a, at_14_03_07_042, false, 0, 0}, "(info 0000012a 14:03:07.0042) "},
        {{2, 0xdeadbeef, 0, false, 0, 0}, "(warn deadbeef 00:00:00.0000) "},
        {{3, 1, 86399999, false, 0, 0}, "(err  00000001 23:59:59.0999) "},
        {{0, 1, 1000, false, 0, 0}, "(???? 00000001 00:00:01.0000) "},
        {{4, 1, 1000, false, 0, 0}, "(???? 00000001 00:00:01.0000) "},
        {{1, 0x12a, at_14_03_07_042, true, 5u << 20, 2047}, "(info 0000012a 14:03:07.0042 virt:5120K free:1K) "},
        {{3, 7, 0, true, 6ull << 40, 0}, "(err  00000007 00:00:00.0000 virt:6442450944K free:0K) "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(prefix_of(c.fields), c.expected);
}

TEST(EngineLog, LineCarriesCallersThreadAndCurrentTime) {
    log_on();
    Capture_sink& sink = Capture_sink::make();
    se_log_info("hello %d %s", 42, "world");
    se_log_warn("w");
    se_log_err("e");
    se_log(7, "%s", "odd level");
    // The clock is read after logging, so the logged time can only be equal or earlier.
    const wince::System_time now = wince::local_time();

    const std::vector<std::string> lines = sink.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(std::regex_search(lines[0], std::regex(own_prefix_pattern("info") + "hello 42 world$"))) << lines[0];
    EXPECT_TRUE(std::regex_search(lines[1], std::regex(own_prefix_pattern("warn") + "w$"))) << lines[1];
    EXPECT_TRUE(std::regex_search(lines[2], std::regex(own_prefix_pattern("err ") + "e$"))) << lines[2];
    EXPECT_TRUE(std::regex_search(lines[3], std::regex(own_prefix_pattern("\\?\\?\\?\\?") + "odd level$")));
    EXPECT_EQ(sink.levels(), (std::vector<int>{1, 2, 3, 7}));

    // Offset 15 skips "(info " and the nine-character thread field. Minutes start at 18 and
    // seconds at 21.
    const int hour = std::stoi(lines[0].substr(15, 2));
    const int minute = std::stoi(lines[0].substr(18, 2));
    const int second = std::stoi(lines[0].substr(21, 2));
    const int logged = hour * 3600 + minute * 60 + second;
    const int actual = now.hour * 3600 + now.minute * 60 + now.second;
    // Comparing seconds of the day modulo 86400 survives midnight. Logged 86399 and actual 1 give
    // (1 - 86399 + 86400) % 86400 = 2, which passes.
    EXPECT_LE((actual - logged + 86400) % 86400, 2) << lines[0];
}

TEST(EngineLog, MemoryFiguresAppearOnlyWhileSwitchedOn) {
    log_on();
    Capture_sink& sink = Capture_sink::make();
    se_log_enable_memory_stats(true);
    se_log_info("with");
    se_log_enable_memory_stats(false);
    se_log_info("without");
    const std::vector<std::string> lines = sink.lines();
    ASSERT_EQ(lines.size(), 2u);
    // The memory figures must be nonzero: [1-9]\d* rules out both 0K and leading zeros.
    EXPECT_TRUE(std::regex_search(lines[0], std::regex(R"(^\(info [0-9a-f]{8} [0-9:.]{13} virt:[1-9]\d*K free:[1-9]\d*K\) with$)")))
        << lines[0];
    EXPECT_TRUE(std::regex_search(lines[1], std::regex(R"(^\(info [0-9a-f]{8} [0-9:.]{13}\) without$)"))) << lines[1];
}

TEST(EngineLog, DisabledLogAndNullFormatDeliverNothing) {
    log_on();
    Capture_sink& sink = Capture_sink::make();
    se_log_enable(false);
    EXPECT_FALSE(se_log_enabled());
    se_log_err("dropped");
    se_log_enable(true);
    // A null format gives no line even while the log is on. Only the disabled err and this call
    // happen, so the sink must stay empty.
    se_log_info(nullptr);
    EXPECT_TRUE(sink.lines().empty());
}

TEST(EngineLog, SinkAddedTwiceGetsEachLineOnce) {
    log_on();
    Capture_sink& sink = Capture_sink::make();
    // Adding an already registered sink still reports success, but the single line below must
    // arrive only once.
    EXPECT_TRUE(se_log_add_sink(&sink));
    se_log_info("once");
    EXPECT_EQ(sink.lines().size(), 1u);
    // In this test environment the system, debugger and console sinks are all expected to fail to
    // be added.
    EXPECT_FALSE(se_log_add_system_sink("velmorantis"));
    EXPECT_FALSE(se_log_add_debugger_sink());
    EXPECT_FALSE(se_log_add_console_sink());
}

// A line flushes the sinks when more than the flush period has passed since
// the last flush, counted modulo 2^32 so the rule holds across the wrap. The
// tick count runs on the test clock, so it holds still between the steps.
TEST(EngineLog, FlushComesOneTickAfterThePeriodAlsoAcrossTheWrap) {
    log_on();
    Capture_sink& sink = Capture_sink::make();
    se_log_set_flush_period(1000);
    wince::start_test_clock();
    for (const std::uint32_t start : {5000u, 0xFFFFFE00u}) {
        wince::set_tick_count(start);
        // An explicit flush is expected to restart the period count from start.
        se_log_flush();
        const int after_flush = sink.flushes();
        // Worked wrap case: 0xFFFFFE00 is 2^32 - 512, so adding 1000 lands at 488 past the wrap.
        // The difference taken modulo 2^32 is still exactly 1000, so no flush happens yet. One
        // more tick makes it 1001, which is over the period and triggers the flush.
        wince::advance_test_clock(1000);
        se_log_info("at the period");
        EXPECT_EQ(sink.flushes(), after_flush) << "start " << start;
        wince::advance_test_clock(1);
        se_log_info("one tick later");
        EXPECT_EQ(sink.flushes(), after_flush + 1) << "start " << start;
    }
    wince::stop_test_clock();
}

TEST(EngineLog, LongMessagesKeepEveryCharacterUpToTheLongestLine) {
    log_on();
    Capture_sink& sink = Capture_sink::make();
    // 2000 characters is over the 1024-character stack buffer but well under se_log_max_line, so
    // it must arrive whole.
    const std::string short_long(2000, 'a');
    const std::string huge(300000, 'b');
    se_log_info("%s", short_long.c_str());
    se_log_info("%s", huge.c_str());
    // a line of 1024 characters: one more than the stack buffer holds
    se_log_info("%s|", std::string(1024 - prefix_length - 1, 'c').c_str());

    const std::vector<std::string> lines = sink.lines();
    ASSERT_EQ(lines.size(), 3u);
    const std::regex prefix(own_prefix_pattern("info"));
    EXPECT_TRUE(std::regex_search(lines[0].substr(0, prefix_length), prefix));
    EXPECT_EQ(lines[0].substr(prefix_length), short_long);
    // The limit counts the prefix, so the huge message keeps se_log_max_line - 30 of its
    // characters.
    EXPECT_EQ(lines[1].size(), navcore::detail::se_log_max_line);
    EXPECT_EQ(lines[1].substr(prefix_length), huge.substr(0, navcore::detail::se_log_max_line - prefix_length));
    EXPECT_EQ(lines[2].size(), 1024u);
    EXPECT_EQ(lines[2].back(), '|');
}

TEST(EngineLog, EightThreadsNeverInterleaveInsideALine) {
    log_on();
    testing_support::TempDir dir;
    const std::string path = dir.file("threads.log");
    ASSERT_TRUE(se_log_add_file_sink(path.c_str(), false));
    constexpr int threads = 8;
    constexpr int lines_each = 300;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t] {
            for (int i = 0; i < lines_each; ++i) {
                // every seventh line takes the long-line path
                const std::string filler(i % 7 == 0 ? 1500 : 40, static_cast<char>('a' + t));
                se_log_info("thread %d line %d %s end", t, i, filler.c_str());
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    se_log_flush();

    // Matched against exactly the first 30 characters, including the trailing space. A line that
    // started mid-way through another would fail here.
    const std::regex prefix(R"(^\(info [0-9a-f]{8} [0-9:.]{13}\) $)");
    std::vector<int> next_line(threads, 0);
    for (const std::string& line : file_lines(path)) {
        ASSERT_TRUE(std::regex_match(line.substr(0, prefix_length), prefix)) << line.substr(0, 80);
        std::istringstream message(line.substr(prefix_length));
        std::string word_thread, word_line, filler, word_end, rest;
        int t = -1;
        int i = -1;
        // The stream reads the message as "thread t line i filler end", and rest must stay empty
        // so nothing is appended after "end".
        message >> word_thread >> t >> word_line >> i >> filler >> word_end >> rest;
        ASSERT_TRUE(t >= 0 && t < threads) << line.substr(0, 80);
        // Each thread's lines must appear in the file in the order that thread logged them.
        EXPECT_EQ(i, next_line[t]++) << "thread " << t;
        EXPECT_EQ(filler, std::string(i % 7 == 0 ? 1500 : 40, static_cast<char>('a' + t)));
        EXPECT_EQ(word_end, "end");
        EXPECT_TRUE(rest.empty());
    }
    // Every line of every thread must be present: none lost, none duplicated.
    EXPECT_EQ(next_line, std::vector<int>(threads, lines_each));
}

TEST(EngineLog, FileSinkWritesCrLfLinesAndTruncatesOrAppends) {
    log_on();
    testing_support::TempDir dir;
    const std::string path = dir.write("run.log", "old line\r\n");
    std::string system_path = path;
    for (char& c : system_path)
        if (c == '/')
            c = '\\';
    // The path is opened with backslashes, while the second sink below uses the slash form of the
    // same file.
    ASSERT_TRUE(se_log_add_file_sink(system_path.c_str(), false));
    se_log_info("first");
    se_log_flush();
    ASSERT_TRUE(se_log_add_file_sink(path.c_str(), true));
    se_log_info("second");
    se_log_flush();

    const std::vector<std::string> lines = file_lines(path);
    // Without append the first sink replaced "old line". The second sink appends to the same file,
    // so both sinks write "second".
    ASSERT_EQ(lines.size(), 3u);  // truncated; "second" written by both sinks
    EXPECT_NE(lines[0].find(") first"), std::string::npos);
    EXPECT_NE(lines[1].find(") second"), std::string::npos);
    EXPECT_NE(lines[2].find(") second"), std::string::npos);
}

TEST(EngineLog, FileSinkNameIsCutAtAnInvalidByte) {
    log_on();
    testing_support::TempDir dir;
    const std::string path = dir.file("bad\xff" "rest.log");
    ASSERT_TRUE(se_log_add_file_sink(path.c_str(), false));
    se_log_info("into the replaced name");
    se_log_flush();
    // The expected file name keeps "bad", puts the UTF-8 replacement character where the invalid
    // byte was, and drops everything after it.
    const std::vector<std::string> lines = file_lines(dir.file("bad\xEF\xBF\xBD"));
    ASSERT_EQ(lines.size(), 1u);
    // The name as given receives no content.
    EXPECT_TRUE(testing_support::read_file(path).empty());
}

TEST(EngineLog, FileThatCannotOpenIsStillAddedAndIgnoresLines) {
    log_on();
    testing_support::TempDir dir;
    // Success is reported even though the folder does not exist. The log and flush below must
    // simply not fail.
    EXPECT_TRUE(se_log_add_file_sink(dir.file("missing/folder/x.log").c_str(), false));
    se_log_info("nowhere");
    se_log_flush();
}

// Lines still in the file buffer reach the disk on every orderly way out.
TEST(EngineLog, PendingLinesAreFlushedOnExitAndQuickExit) {
    testing_support::TempDir dir;
    struct Case {
        const char* name;
        void (*leave)();
    } cases[] = {
        {"exit.log", [] { std::exit(0); }},
        {"quick_exit.log", [] { std::quick_exit(0); }},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        // EXPECT_EXIT runs the block in a child process. The flush period is set to the largest
        // value, so no periodic flush can write the line, and it reaches the file only when the
        // process exits. The parent reads the file after the child ends.
        EXPECT_EXIT(
            {
                log_on();
                se_log_set_flush_period(0xFFFFFFFFu);
                se_log_add_file_sink(path.c_str(), false);
                se_log_info("last words");
                c.leave();
            },
            ::testing::ExitedWithCode(0), "");
        const std::vector<std::string> lines = file_lines(path);
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_NE(lines[0].find(") last words"), std::string::npos);
    }
}

}  // namespace
