#pragma once
// The process-wide log shared by the engine and the application.
// Levels: 1 info, 2 warn, 3 err. Until se_log_enable(true) a call costs one
// flag test. Formats are printf formats chosen by the code; text from outside
// is always passed as an argument to "%s", never as the format.

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace navcore {

class Se_log_sink {
public:
    virtual ~Se_log_sink() = default;
    // level and the finished line (prefix and message, UTF-8, no line end)
    virtual void write(int level, const char* line) = 0;
    virtual void flush() = 0;
};

namespace detail {

// Constant-initialised so that a disabled call is one relaxed load.
extern std::atomic<bool> se_log_enabled_flag;

// Figures printed in a line prefix; the memory pair only when has_memory.
struct Se_log_prefix_fields {
    int level;
    std::uint32_t thread_id;
    std::uint64_t local_ms;  // local wall time, ms since 1970-01-01 00:00:00
    bool has_memory;
    std::uint64_t virtual_in_use;  // bytes
    std::uint64_t free_physical;   // bytes
};

// Writes the prefix (ending in a blank) into buffer, always NUL-terminated;
// returns its length. buffer_size must be at least 80.
int se_log_format_prefix(char* buffer, std::size_t buffer_size, const Se_log_prefix_fields& fields);

// Longest line delivered to the sinks, in characters (prefix included).
constexpr std::size_t se_log_max_line = 262143;

}  // namespace detail
}  // namespace navcore

void se_log_info(const char* format, ...) __attribute__((format(printf, 1, 2)));
void se_log_warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
void se_log_err(const char* format, ...) __attribute__((format(printf, 1, 2)));
void se_log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void se_log_v(int level, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

bool se_log_init();
void se_log_enable(bool on);
inline bool se_log_enabled() {
    return navcore::detail::se_log_enabled_flag.load(std::memory_order_relaxed);
}
void se_log_enable_memory_stats(bool on);
void se_log_set_memory_sample_period(int ms);
void se_log_set_flush_period(unsigned ms);
void se_log_flush();
bool se_log_add_sink(navcore::Se_log_sink* sink);
bool se_log_add_file_sink(const char* utf8_path, bool append);
bool se_log_add_system_sink(const char* ident);
bool se_log_add_debugger_sink();
bool se_log_add_console_sink();
