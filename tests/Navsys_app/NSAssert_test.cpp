/*
 * Checks that a failed assertion logs its text at error level, flushes the log and only then
 * throws NSAssertionFailedException with the same text. A recording sink, registered once for the
 * process, keeps every write and flush in order. The NS_ASSERT macro is checked for passing its
 * condition text and file name and for throwing only on a false condition.
 */
#include "NSAssert.h"

#include "navcore_log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

// Records what each sink call saw, to prove the flush precedes the throw.
class Recording_sink : public navcore::Se_log_sink {
public:
    static Recording_sink& instance() {
        // The sink is created and registered only on the first call. Enabling and the flush period
        // are set on every call.
        static Recording_sink* sink = [] {
            auto* s = new Recording_sink;  // stays registered for the process
            se_log_init();
            se_log_add_sink(s);
            return s;
        }();
        se_log_enable(true);
        se_log_set_flush_period(0xFFFFFFFFu);  // only explicit flushes
        return *sink;
    }
    void write(int level, const char* line) override {
        std::lock_guard<std::mutex> guard(mutex_);
        events_.push_back(std::to_string(level) + " " + line);
    }
    void flush() override {
        std::lock_guard<std::mutex> guard(mutex_);
        events_.push_back("flush");
    }
    // Swaps out the recorded events under the lock, leaving the sink empty for the next case.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> guard(mutex_);
        std::vector<std::string> events;
        events.swap(events_);
        return events;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> events_;
};

TEST(Assertion, LogsFlushesAndThrowsTheSameText) {
    struct Case {
        const char* expression;
        const char* detail;
        const char* text;
    } cases[] = {
        {"s_Instance", nullptr, "Assertion \"s_Instance\" \"\" failed in f.cpp at line 12"},
        {"m_nCount < maxLanguages", "63 languages", "Assertion \"m_nCount < maxLanguages\" \"\" failed in f.cpp at line 12 (63 languages)"},
        {"x % 2 == 0 && %s", nullptr, "Assertion \"x % 2 == 0 && %s\" \"\" failed in f.cpp at line 12"},
    };
    Recording_sink& sink = Recording_sink::instance();
    for (const Case& c : cases) {
        // Drops events from earlier cases or tests.
        sink.take();
        try {
            // A null detail adds nothing; a detail is appended in parentheses. A "%s" in the
            // expression comes back verbatim in the text.
            navsys::assertFailed(c.expression, "", "f.cpp", 12, c.detail);
            ADD_FAILURE() << "no exception";
        } catch (const navsys::NSAssertionFailedException& error) {
            EXPECT_STREQ(error.what(), c.text);
            const std::vector<std::string> events = sink.take();
            // Exactly one write and then one flush, both recorded before the exception reached
            // this handler.
            ASSERT_EQ(events.size(), 2u);
            const std::string& line = events[0];
            // Level 3 and an "(err " prefix; the text follows the first ") ".
            EXPECT_EQ(line.substr(0, 7), "3 (err ");
            EXPECT_EQ(line.substr(line.find(") ") + 2), c.text);
            EXPECT_EQ(events[1], "flush");
        }
    }
}

TEST(Assertion, MacroPassesTheConditionTextAndChecksOnlyFalseConditions) {
    Recording_sink::instance().take();
    const int count = 3;
    EXPECT_NO_THROW(NS_ASSERT(count == 3));
    try {
        NS_ASSERT(count < 2);
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& error) {
        const std::string text = error.what();
        EXPECT_EQ(text.rfind("Assertion \"count < 2\" \"\" failed in ", 0), 0u) << text;
        EXPECT_NE(text.find("NSAssert_test.cpp at line "), std::string::npos) << text;
    }
}

}  // namespace
