#pragma once
// The process-wide log shared by the engine and the application.
// Levels: 1 info, 2 warn, 3 err. Until se_log_enable(true) a call costs one
// flag test. Formats are printf formats chosen by the code; text from outside
// is always passed as an argument to "%s", never as the format.

#include <cstdarg>

namespace navcore {

class Se_log_sink {
public:
    virtual ~Se_log_sink() = default;
    // level and the finished line (prefix and message, UTF-8, no line end)
    virtual void write(int level, const char* line) = 0;
    virtual void flush() = 0;
};

}  // namespace navcore

void se_log_info(const char* format, ...) __attribute__((format(printf, 1, 2)));
void se_log_warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
void se_log_err(const char* format, ...) __attribute__((format(printf, 1, 2)));
void se_log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void se_log_v(int level, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

bool se_log_init();
void se_log_enable(bool on);
bool se_log_enabled();
void se_log_enable_memory_stats(bool on);
void se_log_set_memory_sample_period(int ms);
void se_log_set_flush_period(unsigned ms);
void se_log_flush();
bool se_log_add_sink(navcore::Se_log_sink* sink);
bool se_log_add_file_sink(const char* utf8_path, bool append);
bool se_log_add_system_sink(const char* ident);
bool se_log_add_debugger_sink();
bool se_log_add_console_sink();
