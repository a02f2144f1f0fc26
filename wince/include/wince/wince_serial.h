#pragma once
// Serial ports of the stand-in: legacy device names ("COM3:", "GPD0:") over
// termios device files.
//
// Names. A legacy name maps to a device path in this order:
//   1. the port map (filled from the device configuration: serial_map_port);
//   2. otherwise the ports found under /dev get the lowest free COM numbers in
//      the order ttyUSB*, ttyACM*, ttyS* (each by number); a ttyS node counts
//      only when its sysfs "type" is non-zero, i.e. a UART really exists.
// "GPD" names exist only when configured.
//
// Errors are returned as the platform's error numbers (the Windows codes the
// callers log and test: 0 success, 2 no such device, 5 access denied,
// 21 device not ready, 87 bad parameter, 31 any other failure).
//
// Handles are file descriptors opened in raw mode (no echo, no line
// discipline), so bytes pass exactly as on the original platform. Every
// operation may be called from any thread; the port map and the per-handle
// time-outs are guarded by one internal mutex.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wince {

using Serial_handle = int;
constexpr Serial_handle invalid_serial_handle = -1;

constexpr int serial_ok = 0;
constexpr int serial_error_not_found = 2;
constexpr int serial_error_access_denied = 5;
constexpr int serial_error_not_ready = 21;
constexpr int serial_error_general = 31;
constexpr int serial_error_bad_parameter = 87;

// Read and write time-outs of one handle, in milliseconds, with the usual
// meaning: a read ends when the buffer is full, when the total time
// (multiplier x bytes + constant) has passed, or when interval_ms passes
// without a new byte after the first one. A zero total means no total limit.
struct Serial_timeouts {
    uint32_t read_interval_ms = 0;
    uint32_t read_total_multiplier_ms = 0;
    uint32_t read_total_constant_ms = 0;
    uint32_t write_total_multiplier_ms = 0;
    uint32_t write_total_constant_ms = 0;
};

// The line settings of a port.
struct Serial_state {
    uint32_t baud_rate = 0;
    uint8_t byte_size = 8;   // 5..8
    uint8_t parity = 0;      // 0 none, 1 odd, 2 even
    uint8_t stop_bits = 0;   // 0 one, 2 two
    bool rts_cts_flow = false;
    bool xon_xoff_flow = false;
};

// Port map: legacy_name (e.g. "COM3:", case-insensitive, colon optional) to a
// device path. An empty path removes the entry.
void serial_map_port(const std::string& legacy_name, const std::string& device_path);
void serial_clear_port_map();
// Device path of a legacy name; empty when no device has that name.
std::string serial_device_path(const std::string& legacy_name);

// Legacy names of the devices whose name matches pattern ("COM*", "GPD*";
// '*' matches the rest), ordered by number.
std::vector<std::string> serial_list_devices(const std::string& pattern);

// Folders scanned for devices (default "/dev" and "/sys/class/tty"), so that
// tests can lay out a device tree of their own.
void serial_set_device_folders(const std::string& dev_folder, const std::string& sysfs_tty_folder);

// Opens the device of a legacy name for reading (access as on the original
// platform: read only). Sets *error on failure.
Serial_handle serial_open(const std::u16string& legacy_name, int* error);
void serial_close(Serial_handle handle);

int serial_set_timeouts(Serial_handle handle, const Serial_timeouts& timeouts);
int serial_get_state(Serial_handle handle, Serial_state* state);
int serial_set_state(Serial_handle handle, const Serial_state& state);

// Byte count (0 when the time-outs passed without data), or -1 with *error set.
long serial_read(Serial_handle handle, void* buffer, std::size_t size, int* error);
long serial_write(Serial_handle handle, const void* buffer, std::size_t size, int* error);

// Makes every later state request fail with that error (0 ends it), as a
// driver that is not ready does; for tests of the callers' retries.
void serial_fail_state_requests(int error);

}  // namespace wince
