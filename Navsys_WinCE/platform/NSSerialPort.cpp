/*
 * Implements the serial port and the port enumerator on the Windows CE serial wrapper. create()
 * makes a CCommPortWin32 and open() turns a legacy name into a device name, opens it and sets the
 * fixed time-outs. setupSpeed() reads the line settings through getCommState() and writes them
 * back only when the baud rate differs. The enumerator runs one device search per pattern, keeps
 * each search's results in m_found, and copies the current entry into m_name.
 */
#include "NSSerialPort.h"

#include "navcore_log.h"
#include "wince/wince_serial.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace navsys {
namespace {

// Searched in this order, so every "COM*" device is listed before any "GPD*" device.
const char* const searchPatterns[] = {"COM*", "GPD*"};
constexpr int patternCount = 2;
// The device's "not ready" answer; getCommState() retries only on this code.
constexpr int notReadyError = 21;

// "COM2", "COM2:" and "COM2::" all name the device "COM2:".
std::u16string deviceName(const char* name) {
    // A null name is treated as empty and becomes the bare device name ":".
    std::string s = name ? name : "";
    while (!s.empty() && s.back() == ':')
        s.pop_back();
    s += ':';
    std::u16string wide;
    // Each byte is widened on its own value, not decoded; at most 256 characters are kept.
    for (std::size_t i = 0; i < s.size() && i < 256; ++i)
        wide.push_back(static_cast<unsigned char>(s[i]));
    return wide;
}

// Copies field by field, so a state read with fromPlatform() and written back keeps every field
// setupSpeed() leaves alone.
wince::Serial_state toPlatform(const SCommState& s) {
    wince::Serial_state p;
    p.baud_rate = s.baudRate;
    p.byte_size = s.byteSize;
    p.parity = s.parity;
    p.stop_bits = s.stopBits;
    p.rts_cts_flow = s.rtsCtsFlow;
    p.xon_xoff_flow = s.xonXoffFlow;
    return p;
}

SCommState fromPlatform(const wince::Serial_state& p) {
    SCommState s;
    s.baudRate = p.baud_rate;
    s.byteSize = p.byte_size;
    s.parity = p.parity;
    s.stopBits = p.stop_bits;
    s.rtsCtsFlow = p.rts_cts_flow;
    s.xonXoffFlow = p.xon_xoff_flow;
    return s;
}

}  // namespace

std::unique_ptr<CCommPort> CCommPort::create(const char* name) {
    // The object is returned even when open() fails; with a null name it stays closed.
    std::unique_ptr<CCommPort> port(new CCommPortWin32());
    if (name)
        port->open(name);
    return port;
}

bool CCommPortWin32::open(const char* name) {
    const char* shown = name ? name : "";
    se_log_info("CCommPortWin32::open(%s) begin", shown);
    // Closing the old handle first keeps a reopen from holding two devices.
    if (m_hPort != wince::invalid_serial_handle)
        wince::serial_close(m_hPort);   // a second open replaces the first device
    int error = 0;
    m_hPort = wince::serial_open(deviceName(name), &error);
    if (m_hPort == wince::invalid_serial_handle) {
        se_log_info("CCommPortWin32::open(%s) CreateFile - failed with %d", shown, error);
    } else {
        se_log_info("CCommPortWin32::open(%s) try to SetCommTimeouts", shown);
        wince::Serial_timeouts t;
        t.read_interval_ms = SCommTimeouts::readIntervalMs;
        t.read_total_multiplier_ms = SCommTimeouts::readTotalMultiplierMs;
        t.read_total_constant_ms = SCommTimeouts::readTotalConstantMs;
        t.write_total_multiplier_ms = SCommTimeouts::writeTotalMultiplierMs;
        t.write_total_constant_ms = SCommTimeouts::writeTotalConstantMs;
        // A time-out failure is only logged as a warning: the port still counts as open and open()
        // returns true.
        const int rc = wince::serial_set_timeouts(m_hPort, t);
        if (rc == 0)
            se_log_info("CCommPortWin32::open(%s) SetCommTimeoutrs - ok", shown);
        else
            se_log_warn("CCommPortWin32::open(%s) SetCommTimeoutrs - failed with %d", shown, rc);
    }
    // Derived from the handle, so m_open and m_hPort cannot disagree after open().
    m_open = m_hPort != wince::invalid_serial_handle;
    se_log_info("CCommPortWin32::open(%s) end, ret = %s, m_hPort = %x", shown, m_open ? "true" : "false",
                static_cast<unsigned>(m_hPort));
    return m_open;
}

void CCommPortWin32::close() {
    se_log_info("CCommPortWin32::close() m_hPort = %x", static_cast<unsigned>(m_hPort));
    if (m_hPort != wince::invalid_serial_handle)
        wince::serial_close(m_hPort);
    // Reset even when nothing was open, so a second close() does nothing.
    m_hPort = wince::invalid_serial_handle;
    m_open = false;
}

int CCommPortWin32::getCommState(SCommState& state, int tries) {
    se_log_info("CCommPortWin32::getCommState() begin");
    // A failed read leaves the default state (baud rate 0), not stale values.
    state = SCommState();
    int error = 0;
    for (int attempt = 1;; ++attempt) {
        se_log_info("CCommPortWin32::getCommState() try to GetCommState");
        wince::Serial_state platform;
        error = wince::serial_get_state(m_hPort, &platform);
        if (error == 0) {
            state = fromPlatform(platform);
            se_log_info("CCommPortWin32::getCommState() GetCommState ok");
            break;
        }
        se_log_info("CCommPortWin32::getCommState() GetCommState failed with %d", error);
        // Other errors end the loop at once; with tries of 1 or less only one attempt is made.
        // Example: tries 10 makes up to 10 calls with 9 pauses of 1 ms between them.
        if (error != notReadyError || attempt >= tries)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    se_log_info("CCommPortWin32::getCommState() end, ret = %d", error);
    return error;
}

bool CCommPortWin32::setupSpeed(int baud) {
    if (m_hPort == wince::invalid_serial_handle)
        return false;
    se_log_info("CCommPortWin32::setupSpeed(%d) begin", baud);
    SCommState state;
    // Ten attempts let a device that is still coming up answer before the speed is given up.
    if (getCommState(state, 10) != 0) {
        se_log_info("CCommPortWin32::setupSpeed(%d) end, ret = false", baud);
        return false;
    }
    // An equal rate skips the write, so a port already at that speed is not reconfigured.
    if (state.baudRate == static_cast<uint32_t>(baud)) {
        se_log_info("CCommPortWin32::setupSpeed(%d) end, ret = true", baud);
        return true;
    }
    state.baudRate = static_cast<uint32_t>(baud);
    se_log_info("CCommPortWin32::setupSpeed(%d) try to SetCommState", baud);
    const int error = wince::serial_set_state(m_hPort, toPlatform(state));
    if (error != 0) {
        se_log_info("CCommPortWin32::setupSpeed(%d) SetCommState failed with %d", baud, error);
        se_log_info("CCommPortWin32::setupSpeed(%d) end, ret = false", baud);
        return false;
    }
    se_log_info("CCommPortWin32::setupSpeed(%d) end, ret = true", baud);
    return true;
}

int CCommPortWin32::read(void* buffer, int size) {
    if (m_hPort == wince::invalid_serial_handle)
        return 0;
    if (size <= 0)
        return 0;
    int error = 0;
    // The platform error code is not passed on; the caller sees only the count.
    return static_cast<int>(wince::serial_read(m_hPort, buffer, static_cast<std::size_t>(size), &error));
}

int CCommPortWin32::write(const void* buffer, int size) {
    if (m_hPort == wince::invalid_serial_handle)
        return 0;
    if (size <= 0)
        return 0;
    int error = 0;
    return static_cast<int>(wince::serial_write(m_hPort, buffer, static_cast<std::size_t>(size), &error));
}

std::unique_ptr<CCommPortIterator> CCommPortIterator::create() {
    std::unique_ptr<CCommPortIterator> iterator(new CCommPortIteratorWinCE50());
    // first() runs here, so callers test isValid() right away instead of calling it.
    iterator->first();
    return iterator;
}

void CCommPortIterator::release(std::unique_ptr<CCommPortIterator>& iterator) {
    // close() runs before the reset; the destructor calls it again, which only clears an already
    // empty list.
    if (iterator)
        iterator->close();
    iterator.reset();
}

void CCommPortIteratorWinCE50::first() {
    // The search starts at m_patternIndex, which is 0 on a new object.
    m_valid = startNextPattern();
    if (m_valid)
        takeCurrent();
}

void CCommPortIteratorWinCE50::next() {
    if (!m_valid || m_end)
        return;
    ++m_position;
    // Past the last device of this search: the next pattern with any device is used. Example: two
    // "COM*" devices and one "GPD*" device give positions 0 and 1, then 0 of the second search,
    // then the end.
    if (m_position >= m_found.size()) {
        close();
        if (!startNextPattern()) {
            // m_name keeps the last device, but isValid() now returns false.
            m_end = true;
            return;
        }
    }
    takeCurrent();
}

void CCommPortIteratorWinCE50::close() {
    m_found.clear();
    m_position = 0;
}

bool CCommPortIteratorWinCE50::startNextPattern() {
    while (m_patternIndex < patternCount) {
        // The index advances before the search, so each pattern is searched once per object and
        // patterns with no device are skipped.
        m_found = wince::serial_list_devices(searchPatterns[m_patternIndex++]);
        m_position = 0;
        if (!m_found.empty())
            return true;
    }
    return false;
}

void CCommPortIteratorWinCE50::takeCurrent() {
    const std::string& found = m_found[m_position];
    // strncpy does not terminate a name that fills the buffer, so the last byte is set by hand;
    // longer names are cut to 255 characters.
    std::strncpy(m_name, found.c_str(), nameCapacity - 1);
    m_name[nameCapacity - 1] = '\0';
}

}  // namespace navsys
