/*
 * Maps COM-style names to serial device paths, opens them as raw terminals, and reads, writes and
 * configures them through POSIX calls. One process-wide Port_registry, under a single mutex, holds
 * the configured name map, the folders scanned for devices, the timeouts of each open handle keyed
 * by file descriptor, and an error that state requests return instead of touching the device. A
 * name resolves through the configured map first, and otherwise through a fresh scan that numbers
 * unconfigured devices onto free COM numbers. A handle works with read, write and set_timeouts
 * only between serial_open and serial_close, which add and remove its entry, and the mutex is
 * released before poll or read can block.
 */
#include "wince/wince_serial.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <poll.h>
#include <dirent.h>
#include <termios.h>
#include <unistd.h>

namespace wince {
namespace {

struct Port_registry {
    std::mutex mutex;
    std::map<std::string, std::string> port_map;          // upper-case "COMn:" -> path
    std::map<Serial_handle, Serial_timeouts> timeouts;    // open handles
    std::string dev_folder = "/dev";
    std::string sysfs_tty_folder = "/sys/class/tty";
    // When nonzero, serial_get_state and serial_set_state return this value at once; it is set by
    // serial_fail_state_requests.
    int state_failure = 0;
};

// A function-local static built on first use; since C++11 its initialization is thread-safe.
Port_registry& registry() {
    static Port_registry r;
    return r;
}

// Folds errno values into the serial error codes; any value not listed becomes
// serial_error_general.
int error_from_errno(int e) {
    switch (e) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return serial_error_not_found;
    case EACCES:
    case EPERM: return serial_error_access_denied;
    case EIO:
    case EAGAIN:
    case EBUSY: return serial_error_not_ready;
    case EINVAL:
    case EBADF:
    case ENOTTY: return serial_error_bad_parameter;
    default: return serial_error_general;
    }
}

// "com3" / "COM3:" / "COM3::" -> "COM3:"; empty when not letters followed by digits.
std::string canonical_name(const std::string& name) {
    // The name must be leading letters followed only by digits: "COM" and "3" both give empty, and
    // leading zeros are kept, so "com03" gives "COM03:".
    std::string s = name;
    while (!s.empty() && s.back() == ':')
        s.pop_back();
    std::size_t letters = 0;
    while (letters < s.size() && std::isalpha(static_cast<unsigned char>(s[letters])))
        ++letters;
    if (letters == 0 || letters == s.size())
        return {};
    for (std::size_t i = letters; i < s.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i])))
            return {};
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s + ":";
}

// For example, "COM12:" gives "COM".
std::string name_prefix(const std::string& canonical) {
    std::size_t i = 0;
    while (i < canonical.size() && std::isalpha(static_cast<unsigned char>(canonical[i])))
        ++i;
    return canonical.substr(0, i);
}

long name_number(const std::string& canonical) {
    // strtol stops at the colon, so "COM12:" gives 12.
    return std::strtol(canonical.c_str() + name_prefix(canonical).size(), nullptr, 10);
}

// Numeric suffix of "ttyUSB12" after the given prefix, or -1.
long device_number(const std::string& entry, const std::string& prefix) {
    // An entry that is only the prefix, such as "ttyUSB", has no number and is rejected.
    if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0)
        return -1;
    for (std::size_t i = prefix.size(); i < entry.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(entry[i])))
            return -1;
    return std::strtol(entry.c_str() + prefix.size(), nullptr, 10);
}

bool uart_present(const std::string& sysfs_tty_folder, const std::string& entry) {
    // A ttyS entry is kept only when its sysfs type file reads a nonzero number; a missing or
    // unreadable file counts as absent.
    std::ifstream in(sysfs_tty_folder + "/" + entry + "/type");
    int type = 0;
    return (in >> type) && type != 0;
}

// Device paths found under the device folder, in naming order.
std::vector<std::string> scan_devices(const std::string& dev_folder, const std::string& sysfs) {
    // Groups come out as ttyUSB, then ttyACM, then ttyS, and inside a group the pairs sort by
    // number, so ttyUSB2 comes before ttyUSB10.
    static const char* const kinds[] = {"ttyUSB", "ttyACM", "ttyS"};
    std::vector<std::pair<long, std::string>> found[3];
    // An unreadable device folder yields an empty list.
    if (DIR* dir = opendir(dev_folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            const std::string entry = e->d_name;
            for (int k = 0; k < 3; ++k) {
                const long n = device_number(entry, kinds[k]);
                // Only ttyS entries are checked against sysfs.
                if (n < 0 || (k == 2 && !uart_present(sysfs, entry)))
                    continue;
                found[k].emplace_back(n, dev_folder + "/" + entry);
            }
        }
        closedir(dir);
    }
    std::vector<std::string> paths;
    for (auto& group : found) {
        std::sort(group.begin(), group.end());
        for (auto& item : group)
            paths.push_back(item.second);
    }
    return paths;
}

// Every named device: the configured ones plus the scanned ones on free COM numbers.
// Caller holds the registry mutex.
std::map<std::string, std::string> all_devices_locked(Port_registry& r) {
    // Numbers are handed out fresh on each call, so an unconfigured device's COM name can change
    // when devices come or go.
    std::map<std::string, std::string> devices = r.port_map;
    std::vector<std::string> configured_paths;
    for (auto& item : r.port_map)
        configured_paths.push_back(item.second);
    // Takes the lowest free numbers from 1, in scan order: with COM1: configured to another path
    // and a scan of [ttyUSB0, ttyS0], ttyUSB0 becomes COM2: and ttyS0 becomes COM3:.
    long next = 1;
    for (const std::string& path : scan_devices(r.dev_folder, r.sysfs_tty_folder)) {
        // A scanned path that is already configured, compared as an exact string, keeps only its
        // configured name.
        if (std::find(configured_paths.begin(), configured_paths.end(), path) != configured_paths.end())
            continue;
        while (devices.count("COM" + std::to_string(next) + ":"))
            ++next;
        devices["COM" + std::to_string(next) + ":"] = path;
    }
    return devices;
}

// Rejects NUL and anything above ASCII, so no character is truncated or turned into a different
// byte.
bool narrow_ascii(const std::u16string& in, std::string* out) {
    out->clear();
    for (char16_t c : in) {
        if (c == 0 || c > 0x7F)
            return false;
        out->push_back(static_cast<char>(c));
    }
    return true;
}

struct Speed_entry {
    uint32_t baud;
    speed_t code;
};

// Supported baud rates with their termios codes; speed_code and speed_baud search this table in
// either direction, and any rate or code outside it is refused or reads as 0.
const Speed_entry speeds[] = {
    {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800},
    {921600, B921600},
};

bool speed_code(uint32_t baud, speed_t* code) {
    for (const Speed_entry& s : speeds)
        if (s.baud == baud) {
            *code = s.code;
            return true;
        }
    return false;
}

uint32_t speed_baud(speed_t code) {
    for (const Speed_entry& s : speeds)
        if (s.code == code)
            return s.baud;
    return 0;
}

// Uses the monotonic clock, so deadlines are unaffected by changes to the wall clock.
int64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Copies the timeouts out so the caller can wait without holding the registry mutex; returns false
// for a handle that is not open.
bool lookup_timeouts(Serial_handle handle, Serial_timeouts* out) {
    Port_registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.timeouts.find(handle);
    if (it == r.timeouts.end())
        return false;
    *out = it->second;
    return true;
}

// Milliseconds poll() may wait: the rest of the total time, shortened to the
// interval once a byte arrived. -1 waits without limit.
int wait_budget(int64_t deadline, bool has_total, uint32_t interval, bool got_bytes) {
    // Example: with 500 ms left, interval 50 and a byte already read, the budget is 50. With no
    // total and interval 0 it is -1, an unbounded wait. A passed deadline gives 0, so poll only
    // checks.
    int64_t budget = has_total ? std::max<int64_t>(0, deadline - now_ms()) : -1;
    if (got_bytes && interval > 0 && (budget < 0 || budget > interval))
        budget = interval;
    // Capped at INT_MAX to fit poll's int timeout.
    return static_cast<int>(std::min<int64_t>(budget, INT_MAX));
}

}  // namespace

void serial_map_port(const std::string& legacy_name, const std::string& device_path) {
    // An invalid name is silently ignored, and an empty path removes the mapping.
    const std::string name = canonical_name(legacy_name);
    if (name.empty())
        return;
    Port_registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (device_path.empty())
        r.port_map.erase(name);
    else
        r.port_map[name] = device_path;
}

void serial_clear_port_map() {
    Port_registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.port_map.clear();
}

std::string serial_device_path(const std::string& legacy_name) {
    const std::string name = canonical_name(legacy_name);
    if (name.empty())
        return {};
    Port_registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // A configured name wins without any device scan.
    auto configured = r.port_map.find(name);
    if (configured != r.port_map.end())
        return configured->second;
    const auto devices = all_devices_locked(r);
    auto it = devices.find(name);
    return it == devices.end() ? std::string() : it->second;
}

std::vector<std::string> serial_list_devices(const std::string& pattern) {
    std::string prefix = pattern;
    // A trailing "*" matches on the upper-cased prefix, so "com*" lists each COM name and "*"
    // lists all; without it the pattern must canonicalize to an exact name.
    const bool wildcard = !prefix.empty() && prefix.back() == '*';
    if (wildcard)
        prefix.pop_back();
    for (char& c : prefix)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::map<std::string, std::string> devices;
    {
        Port_registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        // Scans under the lock, then filters and sorts the copy after releasing it.
        devices = all_devices_locked(r);
    }
    std::vector<std::string> names;
    for (auto& item : devices) {
        const std::string& name = item.first;
        if (wildcard ? name.compare(0, prefix.size(), prefix) == 0 : name == canonical_name(prefix))
            names.push_back(name);
    }
    // Orders by letters and then by number, so COM2: comes before COM10:, which plain string
    // order, as used by the map, would reverse.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string pa = name_prefix(a), pb = name_prefix(b);
        return pa != pb ? pa < pb : name_number(a) < name_number(b);
    });
    return names;
}

void serial_set_device_folders(const std::string& dev_folder, const std::string& sysfs_tty_folder) {
    Port_registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Takes effect at the next scan.
    r.dev_folder = dev_folder;
    r.sysfs_tty_folder = sysfs_tty_folder;
}

Serial_handle serial_open(const std::u16string& legacy_name, int* error) {
    std::string name;
    // error must not be null. The handle returned is the file descriptor itself.
    if (!narrow_ascii(legacy_name, &name) || canonical_name(name).empty()) {
        *error = serial_error_bad_parameter;
        return invalid_serial_handle;
    }
    const std::string path = serial_device_path(name);
    if (path.empty()) {
        *error = serial_error_not_found;
        return invalid_serial_handle;
    }
    // O_NONBLOCK lets read and write return at once, so poll does all the waiting; O_NOCTTY keeps
    // the port from becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = error_from_errno(errno);
        return invalid_serial_handle;
    }
    termios tio{};
    // Switches to raw mode with the receiver on and modem control lines ignored; a descriptor that
    // is not a terminal skips this and still opens.
    if (tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        tcsetattr(fd, TCSANOW, &tio);
    }
    Port_registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Registering default-constructed timeouts is what makes read, write and set_timeouts accept
    // this handle.
    r.timeouts[fd] = Serial_timeouts{};
    *error = serial_ok;
    return fd;
}

void serial_close(Serial_handle handle) {
    // The entry is removed before close, so a descriptor number that a later open reuses keeps its
    // new entry.
    if (handle == invalid_serial_handle)
        return;
    {
        Port_registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.timeouts.erase(handle);
    }
    ::close(handle);
}

int serial_set_timeouts(Serial_handle handle, const Serial_timeouts& timeouts) {
    Port_registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.timeouts.find(handle);
    if (it == r.timeouts.end())
        return serial_error_bad_parameter;
    it->second = timeouts;
    return serial_ok;
}

int serial_get_state(Serial_handle handle, Serial_state* state) {
    {
        Port_registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.state_failure != 0)
            return r.state_failure;
    }
    termios tio{};
    if (tcgetattr(handle, &tio) != 0)
        return error_from_errno(errno);
    Serial_state s;
    // Reads the input speed; a code missing from the table gives 0.
    s.baud_rate = speed_baud(cfgetispeed(&tio));
    // Any size bits other than 5, 6 or 7 report 8.
    switch (tio.c_cflag & CSIZE) {
    case CS5: s.byte_size = 5; break;
    case CS6: s.byte_size = 6; break;
    case CS7: s.byte_size = 7; break;
    default: s.byte_size = 8; break;
    }
    // Parity is 0 for none, 1 for odd and 2 for even; stop bits report 2 for two and 0 otherwise.
    s.parity = (tio.c_cflag & PARENB) ? ((tio.c_cflag & PARODD) ? 1 : 2) : 0;
    s.stop_bits = (tio.c_cflag & CSTOPB) ? 2 : 0;
    s.rts_cts_flow = (tio.c_cflag & CRTSCTS) != 0;
    s.xon_xoff_flow = (tio.c_iflag & IXON) != 0;
    *state = s;
    return serial_ok;
}

int serial_set_state(Serial_handle handle, const Serial_state& state) {
    {
        Port_registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.state_failure != 0)
            return r.state_failure;
    }
    speed_t speed = 0;
    // Checked before the device is touched, which keeps sizes[byte_size - 5] in range.
    if (!speed_code(state.baud_rate, &speed) || state.byte_size < 5 || state.byte_size > 8)
        return serial_error_bad_parameter;
    termios tio{};
    if (tcgetattr(handle, &tio) != 0)
        return error_from_errno(errno);
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    // Clears the size, parity, stop and hardware-flow bits before setting them from state.
    tio.c_cflag = (tio.c_cflag & ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS)) | sizes[state.byte_size - 5];
    // Any nonzero parity other than 1 means even.
    if (state.parity != 0)
        tio.c_cflag |= PARENB | (state.parity == 1 ? PARODD : 0);
    if (state.stop_bits == 2)
        tio.c_cflag |= CSTOPB;
    if (state.rts_cts_flow)
        tio.c_cflag |= CRTSCTS;
    // Software flow control sets both IXON and IXOFF, or clears both.
    tio.c_iflag = state.xon_xoff_flow ? (tio.c_iflag | IXON | IXOFF) : (tio.c_iflag & ~(IXON | IXOFF));
    if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0)
        return serial_error_bad_parameter;
    if (tcsetattr(handle, TCSANOW, &tio) != 0)
        return error_from_errno(errno);
    return serial_ok;
}

// Reads until size bytes arrive, the total deadline passes, or an interval gap follows the first
// byte; a timeout returns the bytes read so far, possibly 0, as success.
long serial_read(Serial_handle handle, void* buffer, std::size_t size, int* error) {
    Serial_timeouts t;
    if (!lookup_timeouts(handle, &t)) {
        *error = serial_error_bad_parameter;
        return -1;
    }
    // Total limit = multiplier * size + constant: multiplier 10, size 4 and constant 100 give 140
    // ms, and zero means no total limit.
    const uint64_t total = uint64_t(t.read_total_multiplier_ms) * size + t.read_total_constant_ms;
    const bool has_total = total > 0;
    // Capped at INT_MAX ms; not used when has_total is false.
    const int64_t deadline = now_ms() + static_cast<int64_t>(std::min<uint64_t>(total, INT_MAX));
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t got = 0;
    while (got < size) {
        pollfd p{handle, POLLIN, 0};
        const int r = ::poll(&p, 1, wait_budget(deadline, has_total, t.read_interval_ms, got > 0));
        // Timed out: returns what was read.
        if (r == 0)
            break;
        if (r < 0) {
            if (errno == EINTR)
                continue;
            *error = error_from_errno(errno);
            return -1;
        }
        // The non-blocking read takes whatever is available, up to the space remaining.
        const ssize_t n = ::read(handle, out + got, size - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        // A read that would block or was interrupted goes back to poll.
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        // End of file after some bytes ends the read with those bytes.
        if (got > 0)
            break;
        // The device went away (hang-up or end of file) before any byte.
        *error = n < 0 ? error_from_errno(errno) : serial_error_not_ready;
        return -1;
    }
    *error = serial_ok;
    return static_cast<long>(got);
}

// Writes first and polls only when the descriptor would block; a poll timeout returns the bytes
// written so far as success.
long serial_write(Serial_handle handle, const void* buffer, std::size_t size, int* error) {
    Serial_timeouts t;
    if (!lookup_timeouts(handle, &t)) {
        *error = serial_error_bad_parameter;
        return -1;
    }
    // Same total-limit formula as reads, with no interval limit.
    const uint64_t total = uint64_t(t.write_total_multiplier_ms) * size + t.write_total_constant_ms;
    const bool has_total = total > 0;
    const int64_t deadline = now_ms() + static_cast<int64_t>(std::min<uint64_t>(total, INT_MAX));
    const auto* in = static_cast<const unsigned char*>(buffer);
    std::size_t put = 0;
    while (put < size) {
        const ssize_t n = ::write(handle, in + put, size - put);
        if (n > 0) {
            put += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            *error = error_from_errno(errno);
            return -1;
        }
        pollfd p{handle, POLLOUT, 0};
        if (::poll(&p, 1, wait_budget(deadline, has_total, 0, false)) == 0)
            break;
    }
    *error = serial_ok;
    return static_cast<long>(put);
}

// A nonzero error makes both state calls fail with that value, and 0 restores normal device
// access.
void serial_fail_state_requests(int error) {
    Port_registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.state_failure = error;
}

}  // namespace wince
