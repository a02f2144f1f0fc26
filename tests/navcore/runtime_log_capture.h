#pragma once
// A log sink for the engine runtime's tests: it records every delivered line
// and every flush, in order, so a test can check what was logged and whether
// the log was flushed after it. Sinks cannot be removed from the log, so one
// instance is installed per test process and cleared by each test.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "navcore_log.h"
#include "wince/wince_kernel.h"

namespace runtime_test {

struct Log_event {
    int level;          // 0 for a flush
    std::string line;   // empty for a flush
};

class Log_capture : public navcore::Se_log_sink {
public:
    // The process's capture sink, added to the log and cleared; the log is on.
    static Log_capture& start() {
        static Log_capture* sink = [] {
            auto* s = new Log_capture;
            se_log_init();
            se_log_add_sink(s);
            return s;
        }();
        se_log_enable(true);
        sink->clear();
        sink->clobber_last_error_ = 0;
        return *sink;
    }

    void write(int level, const char* line) override {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back({level, line ? line : ""});
        if (const std::uint32_t code = clobber_last_error_.load())
            wince::set_last_error(code);
    }
    // Makes every write leave this last-error code behind, as a failing
    // write of a real sink might (0: leave it alone).
    void clobber_last_error(std::uint32_t code) { clobber_last_error_ = code; }
    void flush() override {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back({0, std::string()});
    }

    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
    }
    std::vector<Log_event> events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    // Lines (without flushes) whose text contains `part`.
    std::vector<Log_event> lines_with(const std::string& part) const {
        std::vector<Log_event> found;
        for (const Log_event& e : events())
            if (e.level != 0 && e.line.find(part) != std::string::npos)
                found.push_back(e);
        return found;
    }
    std::size_t line_count() const {
        std::size_t n = 0;
        for (const Log_event& e : events())
            n += e.level != 0;
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Log_event> events_;
    // Atomic: engine threads (the cache manager's watcher) log while a test sets it.
    std::atomic<std::uint32_t> clobber_last_error_{0};
};

// The message part of a delivered line: the text after the "(...) " prefix.
inline std::string message_of(const std::string& line) {
    const std::size_t end = line.find(") ");
    return end == std::string::npos ? line : line.substr(end + 2);
}

}  // namespace runtime_test
