// Memory status from /proc and the per-thread last-error code.

#include "wince/wince_kernel.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace wince {
namespace {

// Each thread has its own code, starting at 0. set_last_error writes it and last_error reads it,
// so a code set on one thread is never seen by another.
thread_local uint32_t thread_last_error = 0;

// Address space of a 64-bit process without a limit: 128 TiB.
constexpr uint64_t default_address_space = 1ull << 47;

// Reads "MemTotal" and "MemAvailable" (kB) from /proc/meminfo.
bool read_meminfo(uint64_t& total_kb, uint64_t& available_kb) {
    FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f) {
        return false;
    }
    char line[256];
    int found = 0;
    // Stops once both keys have been seen. A line that matches neither pattern is skipped, and the
    // space in each pattern matches any run of whitespace.
    while (found < 2 && std::fgets(line, sizeof line, f)) {
        unsigned long long kb = 0;
        if (std::sscanf(line, "MemTotal: %llu kB", &kb) == 1) {
            total_kb = kb;
            ++found;
        } else if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
            available_kb = kb;
            ++found;
        }
    }
    std::fclose(f);
    // These checks protect memory_status. A nonzero total keeps its division defined, and
    // available not above total keeps its unsigned subtraction from wrapping.
    return found == 2 && total_kb > 0 && available_kb <= total_kb;
}

uint64_t address_space_limit() {
    rlimit limit{};
    // The soft limit is used only when getrlimit succeeds and the limit is finite. Otherwise the
    // 2^47 default applies.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        return limit.rlim_cur;
    }
    return default_address_space;
}

}  // namespace

uint64_t process_virtual_size() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) {
        return 0;
    }
    unsigned long long pages = 0;
    const int n = std::fscanf(f, "%llu", &pages);
    std::fclose(f);
    // The first statm field is the virtual size in pages. For example, 25600 pages of 4096 bytes
    // give 104857600 bytes. The result is 0 when the file can't be opened or parsed.
    return n == 1 ? pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

bool memory_status(Memory_status& status) {
    uint64_t total_kb = 0;
    uint64_t available_kb = 0;
    if (!read_meminfo(total_kb, available_kb)) {
        set_last_error(EIO);
        return false;
    }
    status.total_phys = total_kb * 1024;
    status.avail_phys = available_kb * 1024;
    // For example, 8000000 kB total and 2000000 kB available give 6000000 * 100 / 8000000 = 75.
    // Integer division truncates the result.
    status.memory_load = static_cast<uint32_t>((total_kb - available_kb) * 100 / total_kb);
    status.total_virtual = address_space_limit();
    const uint64_t used = process_virtual_size();
    // Clamped to 0 when the process size reaches the limit, because the unsigned subtraction would
    // otherwise wrap.
    status.avail_virtual = used < status.total_virtual ? status.total_virtual - used : 0;
    return true;
}

uint32_t last_error() { return thread_last_error; }
void set_last_error(uint32_t code) { thread_last_error = code; }

std::string error_text(uint32_t code) {
    char buffer[256];
    // GNU strerror_r: returns the text, which may or may not be in buffer.
    const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
    return text ? std::string(text) : std::string("error ") + std::to_string(code);
}

}  // namespace wince
