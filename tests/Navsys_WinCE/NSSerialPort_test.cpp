/*
 * Checks the serial-port classes against pseudo-terminals that the wince serial layer maps onto
 * legacy names such as "COM2:". On the master side the test plays the GPS receiver. A fixture
 * sends device and sysfs lookups into a temporary tree, which gives port enumeration a fixed set
 * of files. The port map, the device folders and the injected state-request failures are
 * process-wide, so TearDown resets all three. Results are judged by return values, elapsed time,
 * open descriptor counts and captured log lines.
 */
#include "NSSerialPort.h"
#include "log_capture.h"
#include "temp_dir.h"
#include "wince/wince_serial.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <unistd.h>

using navsys::CCommPort;
using navsys::CCommPortIterator;
using navsys::CCommPortWin32;
using navsys::SCommState;
using testing_support::LogCapture;

namespace {

// A pseudo-terminal whose slave side is the device of a legacy port name;
// the test plays the GPS receiver on the master side.
class PtyPort {
public:
    // The constructor cannot use ASSERT, so it throws if no pseudo-terminal can be had. Mapping
    // the slave's device name makes a later open of legacyName reach this terminal.
    explicit PtyPort(const std::string& legacyName) {
        char name[128] = {};
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        wince::serial_map_port(legacyName, name);
    }
    // The master may already be closed by closeMaster; the -1 guard makes a second close a no-op.
    ~PtyPort() {
        closeMaster();
        ::close(slave_);
    }
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    void send(const std::string& text) { ASSERT_EQ(::write(master_, text.data(), text.size()), ssize_t(text.size())); }
    // Bytes that came back to the receiver side within `ms`.
    std::string pending(int ms) {
        std::string got;
        pollfd p{master_, POLLIN, 0};
        while (::poll(&p, 1, ms) > 0) {
            char buf[256];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, size_t(n));
        }
        return got;
    }
    // Closing the master is how a test simulates the receiver hanging up.
    void closeMaster() {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    int slave_ = -1;
};

class SerialPortTest : public ::testing::Test {
protected:
    // With the device folders pointed at empty temporary folders, enumeration sees only the files
    // a test writes.
    void SetUp() override {
        wince::serial_clear_port_map();
        wince::serial_set_device_folders(devices_.file("dev"), devices_.file("sys"));
        LogCapture::instance().clear();
    }
    void TearDown() override {
        wince::serial_fail_state_requests(0);
        wince::serial_clear_port_map();
        wince::serial_set_device_folders("/dev", "/sys/class/tty");
    }

    testing_support::TempDir devices_;
};

// A read may return only part of the data, or 0 on a timeout, so this reads up to 20 times until
// expected bytes arrive. It stops early on -1.
std::string readAll(CCommPort& port, std::size_t expected) {
    std::string got;
    char buf[64];
    for (int reads = 0; got.size() < expected && reads < 20; ++reads) {
        const int n = port.read(buf, sizeof buf);
        if (n < 0)
            break;
        got.append(buf, size_t(n));
    }
    return got;
}

}  // namespace

TEST_F(SerialPortTest, NameWithAnyNumberOfColonsOpensTheSameDevice) {
    PtyPort pty("COM2:");
    // All three spellings reach the same mapped device. Only the "COM2::" spelling produces the
    // log line counted below, because the name is logged as given. Each open sets the timeouts
    // once, hence the count of 3.
    for (const char* name : {"COM2", "COM2:", "COM2::"}) {
        auto port = CCommPort::create(name);
        EXPECT_TRUE(port->isOpen()) << name;
        port->close();
        EXPECT_FALSE(port->isOpen()) << name;
    }
    EXPECT_EQ(LogCapture::instance().count("CCommPortWin32::open(COM2::) end, ret = true"), 1u);
    EXPECT_EQ(LogCapture::instance().count("SetCommTimeoutrs - ok"), 3u);

    // Opening an open port again replaces the device and keeps no descriptor.
    const std::size_t before = testing_support::open_descriptor_count();
    auto port = CCommPort::create(nullptr);
    EXPECT_FALSE(port->isOpen());
    EXPECT_TRUE(port->open("COM2:"));
    EXPECT_TRUE(port->open("COM2:"));
    port->close();
    EXPECT_EQ(testing_support::open_descriptor_count(), before);
}

TEST_F(SerialPortTest, UnknownPortStaysClosedAndLogsTheError) {
    auto port = CCommPort::create("COM9:");
    EXPECT_FALSE(port->isOpen());
    // Error 2 from CreateFile leaves the port closed. After that, read and write answer 0, and
    // setupSpeed fails before it logs anything.
    EXPECT_EQ(LogCapture::instance().count("CCommPortWin32::open(COM9:) CreateFile - failed with 2"), 1u);
    char buf[8];
    EXPECT_EQ(port->read(buf, sizeof buf), 0);
    EXPECT_EQ(port->write("x", 1), 0);
    EXPECT_FALSE(port->setupSpeed(4800));
    EXPECT_EQ(LogCapture::instance().count("setupSpeed"), 0u);
}

TEST_F(SerialPortTest, NmeaTextWrittenByTheReceiverIsReadUnchanged) {
    PtyPort pty("COM3:");
    auto port = CCommPort::create("COM3:");
    ASSERT_TRUE(port->isOpen());
    const std::string nmea =
        "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"
        "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
    // The sentences include their CR LF endings, so any line-ending translation by the port would
    // break the comparison.
    pty.send(nmea);
    EXPECT_EQ(readAll(*port, nmea.size()), nmea);
    // Raw mode: nothing is echoed back to the receiver.
    EXPECT_EQ(pty.pending(50), "");
    port->close();
}

TEST_F(SerialPortTest, ReadWithoutIncomingDataReturnsZeroAfterTheTimeout) {
    PtyPort pty("COM4:");
    auto port = CCommPort::create("COM4:");
    ASSERT_TRUE(port->isOpen());
    char buf[64];
    const auto start = std::chrono::steady_clock::now();
    // With no incoming bytes, read waits out the port's read timeout, at least 450 ms here, and
    // then reports 0 rather than an error.
    EXPECT_EQ(port->read(buf, sizeof buf), 0);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(450));
    port->close();
}

TEST_F(SerialPortTest, ReadAfterTheReceiverHungUpFails) {
    PtyPort pty("COM5:");
    auto port = CCommPort::create("COM5:");
    ASSERT_TRUE(port->isOpen());
    pty.closeMaster();
    char buf[16];
    // Once the master is gone, read reports -1, which readAll treats as the end.
    EXPECT_EQ(port->read(buf, sizeof buf), -1);
    port->close();
}

TEST_F(SerialPortTest, SetupSpeedSetsTheStateOnlyWhenTheRateDiffers) {
    PtyPort pty("COM6:");
    auto port = CCommPort::create("COM6:");
    ASSERT_TRUE(port->isOpen());
    auto& win32 = static_cast<CCommPortWin32&>(*port);

    // The first 4800 sets the state. Repeating 4800 skips SetCommState. 115200 sets it again.
    // 12345 is tried once, fails with 87, and leaves 115200 in place, as getCommState confirms
    // afterwards.
    struct Case {
        int baud;
        bool ok;
        std::size_t setCalls;
    } cases[] = {{4800, true, 1}, {4800, true, 0}, {115200, true, 1}, {12345, false, 1}};
    for (const Case& c : cases) {
        LogCapture::instance().clear();
        EXPECT_EQ(port->setupSpeed(c.baud), c.ok) << c.baud;
        EXPECT_EQ(LogCapture::instance().count("try to SetCommState"), c.setCalls) << c.baud;
    }
    SCommState state;
    ASSERT_EQ(win32.getCommState(state, 1), 0);
    EXPECT_EQ(state.baudRate, 115200u);
    EXPECT_EQ(LogCapture::instance().count("SetCommState failed with 87"), 1u);
    port->close();
}

TEST_F(SerialPortTest, GetCommStateRetriesOnlyWhileTheDeviceIsNotReady) {
    PtyPort pty("COM7:");
    auto port = CCommPort::create("COM7:");
    ASSERT_TRUE(port->isOpen());
    auto& win32 = static_cast<CCommPortWin32&>(*port);
    // Error 21 is retried up to the attempt limit passed in (10 here). Any other error, such as 5,
    // ends after one attempt. Either way, getCommState returns the error.
    struct Case {
        int error;
        std::size_t attempts;
    } cases[] = {{21, 10}, {5, 1}};
    for (const Case& c : cases) {
        wince::serial_fail_state_requests(c.error);
        LogCapture::instance().clear();
        SCommState state;
        EXPECT_EQ(win32.getCommState(state, 10), c.error);
        EXPECT_EQ(LogCapture::instance().count("try to GetCommState"), c.attempts) << c.error;
        EXPECT_EQ(LogCapture::instance().count("getCommState() end, ret = " + std::to_string(c.error)), 1u);
    }
    // The failure injection is still active, so setupSpeed cannot read the state and fails.
    EXPECT_FALSE(port->setupSpeed(9600));
    port->close();
}

namespace {

// The iterator comes from create and is handed back through release.
std::vector<std::string> listPorts() {
    std::vector<std::string> names;
    auto it = CCommPortIterator::create();
    for (; it->isValid(); it->next())
        names.emplace_back(it->name());
    CCommPortIterator::release(it);
    return names;
}

}  // namespace

TEST_F(SerialPortTest, EnumerationListsComPortsThenDriverPorts) {
    // Found devices take the free COM numbers: USB, then ACM, then UARTs that exist.
    for (const char* dev : {"dev/ttyS1", "dev/ttyS0", "dev/ttyACM0", "dev/ttyUSB0", "dev/tty0", "dev/null"})
        devices_.write(dev, "");
    devices_.write("sys/ttyS0/type", "4\n");
    devices_.write("sys/ttyS1/type", "0\n");
    wince::serial_map_port("COM2:", "/dev/configured");
    wince::serial_map_port("GPD0:", "/dev/gps0");

    EXPECT_EQ(listPorts(), (std::vector<std::string>{"COM1:", "COM2:", "COM3:", "COM4:", "GPD0:"}));
    EXPECT_EQ(wince::serial_device_path("COM1:"), devices_.file("dev/ttyUSB0"));
    // The lookup also accepts lower case and a name without the colon.
    EXPECT_EQ(wince::serial_device_path("com3"), devices_.file("dev/ttyACM0"));
    EXPECT_EQ(wince::serial_device_path("COM4:"), devices_.file("dev/ttyS0"));
    EXPECT_EQ(wince::serial_device_path("COM5:"), "");
}

TEST_F(SerialPortTest, EnumerationWithOnlyDriverPortsOrNothing) {
    // With no devices and no mappings, the iterator is invalid from the start.
    EXPECT_TRUE(listPorts().empty());
    EXPECT_FALSE(CCommPortIterator::create()->isValid());
    wince::serial_map_port("GPD0:", "/dev/gps0");
    EXPECT_EQ(listPorts(), (std::vector<std::string>{"GPD0:"}));
}
