#pragma once
// Collects the engine log's messages (the part after the line prefix) for
// tests. Sinks stay installed for the process, so there is one collector;
// each Captured_log empties it and switches the log on.

#include "navcore_log.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

class Log_collector : public navcore::Se_log_sink {
public:
    static Log_collector& instance() {
        static Log_collector* collector = new Log_collector;
        return *collector;
    }
    void write(int, const char* line) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const char* message = std::strstr(line, ") ");
        lines_.push_back(message ? message + 2 : line);
    }
    void flush() override {}
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }
    // Lines containing text.
    int count(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const std::string& line : lines_)
            n += line.find(text) != std::string::npos;
        return n;
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    Log_collector() {
        lines_.reserve(4096);
        se_log_init();
        se_log_add_sink(this);
    }
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

struct Captured_log {
    Captured_log() {
        Log_collector::instance().clear();
        se_log_enable(true);
    }
    int count(const std::string& text) { return Log_collector::instance().count(text); }
    std::vector<std::string> lines() { return Log_collector::instance().lines(); }
};

}  // namespace testing_support
