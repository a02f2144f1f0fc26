#pragma once
// Serial ports by legacy name ("COM3:") and the enumerator of the device's ports.
//
// CCommPortWin32 states: closed (m_hPort invalid, m_open false) and open.
// open() moves to open when the device opens; close() goes back. A port object
// is used by one thread at a time; it owns no lock.
//
// CCommPortIteratorWinCE50 walks the patterns "COM*" then "GPD*": it is in use
// while m_valid is set and m_end is not; m_name holds the device it stands on.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace navsys {

class CCommPort {
public:
    CCommPort() = default;
    virtual ~CCommPort() = default;
    CCommPort(const CCommPort&) = delete;
    CCommPort& operator=(const CCommPort&) = delete;
    CCommPort(CCommPort&&) = delete;
    CCommPort& operator=(CCommPort&&) = delete;

    // A new port object; opened when a name is given. Returned also when the
    // open failed: the caller tests isOpen().
    static std::unique_ptr<CCommPort> create(const char* name);
    static bool isSupported() { return true; }

    virtual bool open(const char* name) = 0;
    virtual void close() = 0;
    virtual bool setupSpeed(int baud) = 0;
    // Bytes read: 0 when nothing arrived within the time-outs or the port is
    // closed, -1 when the device failed.
    virtual int read(void* buffer, int size) = 0;
    // Bytes written: 0 when the port is closed, -1 when the device failed.
    virtual int write(const void* buffer, int size) = 0;

    bool isOpen() const { return m_open; }

protected:
    bool m_open = false;
};

// Time-outs every successful open sets on the port.
struct SCommTimeouts {
    static constexpr uint32_t readIntervalMs = 20;
    static constexpr uint32_t readTotalMultiplierMs = 0;
    static constexpr uint32_t readTotalConstantMs = 500;
    static constexpr uint32_t writeTotalMultiplierMs = 10;
    static constexpr uint32_t writeTotalConstantMs = 1000;
};

// Line settings read from and written to the device.
struct SCommState {
    uint32_t baudRate = 0;
    uint8_t byteSize = 8;
    uint8_t parity = 0;
    uint8_t stopBits = 0;
    bool rtsCtsFlow = false;
    bool xonXoffFlow = false;
};

class CCommPortWin32 : public CCommPort {
public:
    CCommPortWin32() = default;
    // Does not close the port: owners call close() first.
    ~CCommPortWin32() override = default;

    bool open(const char* name) override;
    void close() override;
    bool setupSpeed(int baud) override;
    int read(void* buffer, int size) override;
    int write(const void* buffer, int size) override;

    // Platform error code (0 = success). Retries with 1 ms pauses while the
    // device answers "not ready" (21); tries counts every attempt.
    int getCommState(SCommState& state, int tries);

private:
    int m_hPort = -1;
};

class CCommPortIterator {
public:
    static constexpr int nameCapacity = 256;

    CCommPortIterator() = default;
    virtual ~CCommPortIterator() = default;
    CCommPortIterator(const CCommPortIterator&) = delete;
    CCommPortIterator& operator=(const CCommPortIterator&) = delete;
    CCommPortIterator(CCommPortIterator&&) = delete;
    CCommPortIterator& operator=(CCommPortIterator&&) = delete;

    // An enumerator standing on the first device (not valid when there is none).
    static std::unique_ptr<CCommPortIterator> create();

    virtual void first() = 0;
    virtual void close() = 0;
    virtual void next() = 0;

    bool isValid() const { return m_valid && !m_end; }
    const char* name() const { return m_name; }
    // Ends the enumeration and deletes the enumerator.
    static void release(std::unique_ptr<CCommPortIterator>& iterator);

protected:
    bool m_valid = false;
    bool m_end = false;
    char m_name[nameCapacity] = {};
};

class CCommPortIteratorWinCE50 : public CCommPortIterator {
public:
    CCommPortIteratorWinCE50() = default;
    ~CCommPortIteratorWinCE50() override { close(); }

    void first() override;
    void close() override;
    void next() override;

private:
    // Starts the search with the next pattern; false when none is left.
    bool startNextPattern();
    void takeCurrent();

    std::vector<std::string> m_found;   // devices of the open search (empty when closed)
    std::size_t m_position = 0;
    int m_patternIndex = 0;
};

}  // namespace navsys
