// The process-wide log.
//
// Settings: enabled, memory-statistics flag, sample period and clock base;
// changes are atomic stores, readers load them plainly. The clock base is
// fixed when the settings are built (static initialisation).
// Memory sample: three atomics refreshed by whichever logging thread finds
// them stale, outside any lock.
// Sink list: the ordered, duplicate-free list of sinks (not owned), the flush
// period and the last-flush tick, all guarded by the list's critical section,
// a leaf lock taken only after a line is formatted. The list is never
// destroyed, so a thread that logs during exit still finds it; at exit and at
// quick_exit the sinks are flushed.
// Ticks are the kernel's 32-bit count: every difference is taken modulo 2^32
// so that flushing and sampling go on across its wrap.

#include "navcore_log.h"

#include "wince/wince_file.h"
#include "wince/wince_kernel.h"

#include <utf8.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace navcore::detail {
std::atomic<bool> se_log_enabled_flag{false};
}  // namespace navcore::detail

namespace {

using navcore::Se_log_sink;

constexpr std::size_t stack_line_size = 1024;
constexpr std::size_t unformattable_line_size = 65536;
constexpr std::size_t file_sink_buffer_size = 131072;

std::uint32_t ticks_since(std::uint64_t now, std::uint64_t then) {
    return static_cast<std::uint32_t>(now - then);
}

std::uint64_t local_seconds_since_1970() {
    const wince::System_time now = wince::local_time();
    std::uint64_t file_time = 0;
    if (!wince::system_time_to_file_time(now, file_time) || file_time < wince::file_time_of_unix_epoch)
        return 0;
    return (file_time - wince::file_time_of_unix_epoch) / wince::file_time_per_second;
}

// Local wall time from the tick count. The kernel count wraps every 2^32 ms;
// the clock extends it to 64 bits by adding the signed 32-bit step from the
// latest tick it has seen, so the time of day stays right across the wrap as
// long as lines come less than 24 days apart.
class Se_log_clock {
public:
    Se_log_clock() : extended_(std::uint64_t(wince::tick_count())) {
        base_ms_ = local_seconds_since_1970() * 1000 - extended_.load();
    }

    std::uint64_t local_ms(std::uint64_t tick) { return base_ms_ + extend(tick); }

private:
    std::uint64_t extend(std::uint64_t tick) {
        std::uint64_t last = extended_.load();
        for (;;) {
            const auto step = static_cast<std::int32_t>(static_cast<std::uint32_t>(tick) -
                                                        static_cast<std::uint32_t>(last));
            const std::uint64_t result = last + static_cast<std::int64_t>(step);
            if (step <= 0 || extended_.compare_exchange_weak(last, result))
                return result;
        }
    }

    std::uint64_t base_ms_ = 0;
    std::atomic<std::uint64_t> extended_;
};

struct Se_log_settings {
    std::atomic<bool> memory_stats{false};
    std::atomic<int> sample_period{1000};
    Se_log_clock clock;
};

Se_log_settings& settings() {
    static Se_log_settings instance;
    return instance;
}

struct Memory_sample {
    std::atomic<std::uint64_t> taken_at{0};  // 0: never sampled
    std::atomic<std::uint64_t> virtual_in_use{0};
    std::atomic<std::uint64_t> free_physical{0};
};

Memory_sample memory_sample;

void refresh_memory_sample(std::uint64_t now) {
    const std::uint64_t taken_at = memory_sample.taken_at.load();
    const auto period = static_cast<std::uint32_t>(settings().sample_period.load());
    if (taken_at != 0 && ticks_since(now, taken_at) < period)
        return;
    wince::Memory_status status{};
    if (wince::memory_status(status)) {
        memory_sample.virtual_in_use.store(status.total_virtual - status.avail_virtual);
        memory_sample.free_physical.store(status.avail_phys);
    }
    memory_sample.taken_at.store(now == 0 ? 1 : now);
}

class Se_log_sinks {
public:
    Se_log_sinks() : lock_(wince::create_critical_section()) {}
    Se_log_sinks(const Se_log_sinks&) = delete;
    Se_log_sinks& operator=(const Se_log_sinks&) = delete;
    Se_log_sinks(Se_log_sinks&&) = delete;
    Se_log_sinks& operator=(Se_log_sinks&&) = delete;
    ~Se_log_sinks() = delete;  // lives until the process ends

    bool add(Se_log_sink* sink) {
        Guard guard(lock_);
        if (std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end())
            sinks_.push_back(sink);
        return true;
    }

    void set_flush_period(unsigned ms) {
        Guard guard(lock_);
        flush_period_ = ms;
    }

    void write(int level, const char* line) {
        Guard guard(lock_);
        const std::uint64_t now = std::uint64_t(wince::tick_count());
        const bool flushing = ticks_since(now, last_flush_) > flush_period_;
        if (flushing)
            last_flush_ = now;
        for (Se_log_sink* sink : sinks_) {
            sink->write(level, line);
            if (flushing)
                sink->flush();
        }
    }

    void flush() {
        Guard guard(lock_);
        last_flush_ = std::uint64_t(wince::tick_count());
        for (Se_log_sink* sink : sinks_)
            sink->flush();
    }

private:
    class Guard {
    public:
        explicit Guard(wince::Critical_section* lock) : lock_(lock) { wince::enter_critical_section(lock_); }
        ~Guard() { wince::leave_critical_section(lock_); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard(Guard&&) = delete;
        Guard& operator=(Guard&&) = delete;

    private:
        wince::Critical_section* lock_;
    };

    wince::Critical_section* lock_;
    std::vector<Se_log_sink*> sinks_;
    unsigned flush_period_ = 1000;
    std::uint64_t last_flush_ = 0;
};

void flush_at_exit() {
    se_log_flush();
}

Se_log_sinks& sinks() {
    static Se_log_sinks* instance = [] {
        auto* list = new Se_log_sinks;
        std::atexit(flush_at_exit);
        std::at_quick_exit(flush_at_exit);
        return list;
    }();
    return *instance;
}

// UTF-8 path to UTF-16, cut at the first invalid byte, which becomes U+FFFD.
std::u16string utf16_path(const char* utf8_path) {
    const std::size_t size = std::strlen(utf8_path);
    const char* end = utf8_path + size;
    const char* invalid = utf8::find_invalid(utf8_path, end);
    std::u16string wide;
    utf8::unchecked::utf8to16(utf8_path, invalid, std::back_inserter(wide));
    if (invalid != end)
        wide.push_back(u'\xFFFD');
    return wide;
}

std::FILE* open_file(const std::u16string& path, const char* mode) {
    std::string posix;
    if (!wince::to_posix_path(path.c_str(), posix))
        return nullptr;
    return std::fopen(posix.c_str(), mode);
}

class File_sink final : public Se_log_sink {
public:
    File_sink(const char* utf8_path, bool append)
        : stream_(open_file(utf16_path(utf8_path), append ? "ab" : "wb")) {
        if (stream_ == nullptr)
            return;
        buffer_ = std::make_unique<char[]>(file_sink_buffer_size);
        std::setvbuf(stream_, buffer_.get(), _IOFBF, file_sink_buffer_size);
    }
    File_sink(const File_sink&) = delete;
    File_sink& operator=(const File_sink&) = delete;
    File_sink(File_sink&&) = delete;
    File_sink& operator=(File_sink&&) = delete;
    ~File_sink() override {
        if (stream_ != nullptr)
            std::fclose(stream_);
    }

    void write(int, const char* line) override {
        if (stream_ == nullptr || line == nullptr)
            return;
        std::fputs(line, stream_);
        std::fputs("\r\n", stream_);
    }

    void flush() override {
        if (stream_ != nullptr)
            std::fflush(stream_);
    }

private:
    std::FILE* stream_;
    std::unique_ptr<char[]> buffer_;
};

const char* level_name(int level) {
    switch (level) {
    case 1: return "info";
    case 2: return "warn";
    case 3: return "err ";
    default: return "????";
    }
}

int format_prefix(char* buffer, std::size_t size, int level) {
    Se_log_settings& s = settings();
    navcore::detail::Se_log_prefix_fields fields{};
    fields.level = level;
    fields.thread_id = wince::current_thread_id();
    const std::uint64_t now = std::uint64_t(wince::tick_count());
    fields.local_ms = s.clock.local_ms(now);
    fields.has_memory = s.memory_stats.load(std::memory_order_relaxed);
    if (fields.has_memory) {
        refresh_memory_sample(now);
        fields.virtual_in_use = memory_sample.virtual_in_use.load();
        fields.free_physical = memory_sample.free_physical.load();
    }
    return navcore::detail::se_log_format_prefix(buffer, size, fields);
}

struct Formatted {
    int prefix;   // characters of the prefix
    int message;  // characters the whole message needs, -1 when it cannot be formatted
};

Formatted format_line(char* buffer, std::size_t size, int level, const char* format, va_list args) {
    Formatted result{};
    result.prefix = format_prefix(buffer, size, level);
    va_list copy;
    va_copy(copy, args);
    result.message = std::vsnprintf(buffer + result.prefix, size - result.prefix, format, copy);
    va_end(copy);
    buffer[size - 1] = '\0';
    return result;
}

bool fits(const Formatted& formatted, std::size_t size) {
    return formatted.message >= 0 &&
           static_cast<std::size_t>(formatted.prefix) + formatted.message < size;
}

// A line too long for the stack buffer gets a heap buffer sized for prefix
// and message together, up to the longest line.
void deliver_long_line(int level, const Formatted& first, const char* format, va_list args) {
    std::size_t size = unformattable_line_size;
    if (first.message >= 0) {
        const std::size_t whole = static_cast<std::size_t>(first.prefix) + first.message + 1;
        size = std::min(whole, navcore::detail::se_log_max_line + 1);
    }
    std::unique_ptr<char[]> line(new char[size]());
    format_line(line.get(), size, level, format, args);
    sinks().write(level, line.get());
}

}  // namespace

namespace navcore::detail {

int se_log_format_prefix(char* buffer, std::size_t buffer_size, const Se_log_prefix_fields& f) {
    const std::uint64_t seconds = f.local_ms / 1000;
    const int milliseconds = static_cast<int>(f.local_ms % 1000);
    const int second_of_day = static_cast<int>(seconds % 86400);
    const int hour = second_of_day / 3600;
    const int minute = second_of_day / 60 % 60;
    const int second = second_of_day % 60;
    int length;
    if (f.has_memory) {
        length = std::snprintf(buffer, buffer_size, "(%s %08x %02d:%02d:%02d.%04d virt:%lluK free:%lluK) ",
                               level_name(f.level), f.thread_id, hour, minute, second, milliseconds,
                               static_cast<unsigned long long>(f.virtual_in_use >> 10),
                               static_cast<unsigned long long>(f.free_physical >> 10));
    } else {
        length = std::snprintf(buffer, buffer_size, "(%s %08x %02d:%02d:%02d.%04d) ", level_name(f.level),
                               f.thread_id, hour, minute, second, milliseconds);
    }
    return std::min(length, static_cast<int>(buffer_size) - 1);
}

}  // namespace navcore::detail

void se_log_v(int level, const char* format, va_list args) {
    if (!se_log_enabled() || format == nullptr)
        return;
    char line[stack_line_size];
    const Formatted formatted = format_line(line, sizeof line, level, format, args);
    if (fits(formatted, sizeof line))
        sinks().write(level, line);
    else
        deliver_long_line(level, formatted, format, args);
}

void se_log_info(const char* format, ...) {
    if (!se_log_enabled())
        return;
    va_list args;
    va_start(args, format);
    se_log_v(1, format, args);
    va_end(args);
}

void se_log_warn(const char* format, ...) {
    if (!se_log_enabled())
        return;
    va_list args;
    va_start(args, format);
    se_log_v(2, format, args);
    va_end(args);
}

void se_log_err(const char* format, ...) {
    if (!se_log_enabled())
        return;
    va_list args;
    va_start(args, format);
    se_log_v(3, format, args);
    va_end(args);
}

void se_log(int level, const char* format, ...) {
    if (!se_log_enabled())
        return;
    va_list args;
    va_start(args, format);
    se_log_v(level, format, args);
    va_end(args);
}

bool se_log_init() {
    settings();
    sinks();
    return true;
}

void se_log_enable(bool on) {
    navcore::detail::se_log_enabled_flag.exchange(on);
}

void se_log_enable_memory_stats(bool on) {
    settings().memory_stats.exchange(on);
}

void se_log_set_memory_sample_period(int ms) {
    settings().sample_period.exchange(ms);
}

void se_log_set_flush_period(unsigned ms) {
    sinks().set_flush_period(ms);
}

void se_log_flush() {
    sinks().flush();
}

bool se_log_add_sink(navcore::Se_log_sink* sink) {
    return sinks().add(sink);
}

bool se_log_add_file_sink(const char* utf8_path, bool append) {
    return se_log_add_sink(new File_sink(utf8_path == nullptr ? "" : utf8_path, append));
}

bool se_log_add_system_sink(const char*) {
    return false;
}

bool se_log_add_debugger_sink() {
    return false;
}

bool se_log_add_console_sink() {
    return false;
}

namespace {
// Takes the clock base and builds the sink list before the program's entry.
const bool log_ready_at_start = se_log_init();
}  // namespace
