#pragma once
// Captures the process log for a test suite: one sink, added once,
// keeps every line so a test can count the lines that name what it did.

#include "navcore_log.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

class LogCapture : public navcore::Se_log_sink {
public:
    static LogCapture& instance() {
        static LogCapture* capture = [] {
            auto* c = new LogCapture();
            se_log_add_sink(c);
            se_log_enable(true);
            return c;
        }();
        return *capture;
    }

    void write(int, const char* line) override {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.emplace_back(line);
    }
    void flush() override { ++flushes_; }
    int flushes() const { return flushes_.load(); }

    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }
    // Lines that contain `text`.
    std::vector<std::string> matching(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> found;
        std::copy_if(lines_.begin(), lines_.end(), std::back_inserter(found),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
        return found;
    }
    std::size_t count(const std::string& text) { return matching(text).size(); }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::atomic<int> flushes_{0};
};

}  // namespace testing_support
