/*
 * Runs the serial port classes against a pseudo-terminal, so a test holds both ends: the port
 * opens the device, and the line object sends and receives at the far end. Settings are checked
 * through the port's own getters and, where those say too little, through the termios read from
 * its handle. Tests that need a plainly opened port use the fixture; the others open it
 * themselves, with a missing device, a prepared device or other arguments. The last test adds the
 * listener, which reports from its own thread while the test thread polls what was recorded.
 */
#include "linkwell/transport/SerialWnd.h"

#include "linkwell/tests/PtyLine.h"
#include "platform/Win32Error.h"
#include "testsupport/Eventually.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <termios.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

using linktest::PtyLine;
using testsupport::Eventually;

// Control characters and the input speed are not compared, so a change in those alone still counts
// as the same settings.
bool SameSettings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

termios SettingsOf(const CSerial& port)
{
    // Zeroed first because the result of tcgetattr is not checked: the flags are defined even when
    // the port is closed.
    termios t{};
    ::tcgetattr(port.GetCommHandle(), &t);
    return t;
}

// A port opened on a pseudo-terminal as Open leaves it.
class OpenPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works on a port
        // that never opened.
        ASSERT_TRUE(line.IsValid());
        ASSERT_EQ(port.Open(line.Device()), 0);
    }

    // Declared before the port and so destroyed after it: the port closes while its device still
    // exists.
    PtyLine line;
    CSerial port;
};

TEST_F(OpenPort, ASecondOpenIsRefusedAndKeepsThePort)
{
    const int handle = port.GetCommHandle();
    // The refusal sets the last error but leaves the open state, handle and name as they were.
    EXPECT_EQ(port.Open(line.Device()), static_cast<long>(ERROR_ALREADY_INITIALIZED));
    EXPECT_EQ(port.GetLastError(), static_cast<long>(ERROR_ALREADY_INITIALIZED));
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.GetCommHandle(), handle);
    EXPECT_EQ(port.GetPortName(), line.Device());
    // Open for exclusive use: another port finds it in use.
    EXPECT_EQ(CSerial::CheckPort(line.Device()), CSerial::EPortInUse);
    // A different object meets the device's exclusive use, not its own open state, hence a
    // different error from the one above.
    CSerial second;
    EXPECT_EQ(second.Open(line.Device()), static_cast<long>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(port.Close(), 0);
    EXPECT_EQ(CSerial::CheckPort(line.Device()), CSerial::EPortAvailable);
}

TEST(SerialPort, AMissingDeviceIsNotFound)
{
    QTemporaryDir dir;
    const QString missing = dir.path() + QStringLiteral("/ttyMissing");
    CSerial port;
    EXPECT_EQ(port.Open(missing), static_cast<long>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.GetCommHandle(), -1);
    EXPECT_EQ(CSerial::CheckPort(missing), CSerial::EPortNotAvailable);
    // A closed port answers every operation with an invalid handle.
    EXPECT_EQ(port.Setup(), static_cast<long>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(port.GetBaudrate(), CSerial::EBaudUnknown);
    EXPECT_EQ(port.Close(), 0);
}

TEST(SerialPort, ComNamesOpenTheDeviceOfTheConfiguredPattern)
{
    PtyLine line;
    ASSERT_TRUE(line.IsValid());
    QTemporaryDir dir;
    // COM numbers count from 1 and the pattern's from 0, so COM3 needs a link named line2.
    ASSERT_TRUE(QFile::link(line.Device(), dir.path() + QStringLiteral("/line2")));
    // The pattern is static and shared by all ports. Only EXPECT checks follow until it is set
    // again at the end, so a failed check cannot leave it pointing into the temporary directory.
    CSerial::SetComDevicePattern(dir.path() + QStringLiteral("/line%1"));
    EXPECT_EQ(CSerial::DevicePath(QStringLiteral("com3")), dir.path() + QStringLiteral("/line2"));
    // The device prefix is dropped before the number is taken: COM12 gives 12 - 1 = 11.
    EXPECT_EQ(CSerial::DevicePath(QStringLiteral("\\\\.\\COM12")), dir.path() + QStringLiteral("/line11"));
    EXPECT_EQ(CSerial::DevicePath(QStringLiteral("/dev/ttyUSB0")), QStringLiteral("/dev/ttyUSB0"));
    CSerial port;
    EXPECT_EQ(port.Open(QStringLiteral("COM3")), 0);
    // The port keeps the name it was given, not the path it was mapped to.
    EXPECT_EQ(port.GetPortName(), QStringLiteral("COM3"));
    CSerial::SetComDevicePattern(QStringLiteral("/dev/ttyS%1"));
}

TEST(SerialPort, OpenRunsAt115200UntilSetup)
{
    PtyLine line;
    ASSERT_TRUE(line.IsValid());
    {
        // The device's own default is something else.
        const int fd = ::open(line.Device().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        termios t{};
        ASSERT_EQ(::tcgetattr(fd, &t), 0);
        // Speed and stop bits are set to show both outcomes: Open replaces 9600 with 115200 but
        // keeps the two stop bits.
        cfsetspeed(&t, B9600);
        t.c_cflag |= CSTOPB;
        ASSERT_EQ(::tcsetattr(fd, TCSANOW, &t), 0);
        ::close(fd);
    }
    CSerial port;
    ASSERT_EQ(port.Open(line.Device()), 0);
    EXPECT_EQ(port.GetBaudrate(), CSerial::EBaud115200);
    // The rest of the device's configuration is kept. (A pseudo-terminal
    // always reports eight data bits without parity, so those are left out.)
    EXPECT_EQ(port.GetStopBits(), CSerial::EStop2);
    EXPECT_EQ(port.GetEventMask(), CSerial::kDefaultEventMask);
    // Pinned as a number too, since the check against the constant would still pass if the
    // constant changed.
    EXPECT_EQ(port.GetEventMask(), 193u);

    ASSERT_EQ(port.Setup(CSerial::EBaud19200, CSerial::EData8, CSerial::EParEven, CSerial::EStop1), 0);
    EXPECT_EQ(port.GetBaudrate(), CSerial::EBaud19200);
    EXPECT_EQ(port.GetDataBits(), CSerial::EData8);
    EXPECT_EQ(port.GetStopBits(), CSerial::EStop1);
    const termios t = SettingsOf(port);
    EXPECT_TRUE(t.c_iflag & INPCK);  // parity checking with a parity
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
    EXPECT_EQ(port.Setup(static_cast<CSerial::EBaudrate>(12345)), static_cast<long>(ERROR_INVALID_PARAMETER));
}

TEST_F(OpenPort, HandshakingChangesOnlyFlowControlAndRefusesOtherModes)
{
    // Odd parity turns input parity checking on, which gives the handshaking calls a setting they
    // must leave alone.
    ASSERT_EQ(port.Setup(CSerial::EBaud9600, CSerial::EData8, CSerial::EParOdd, CSerial::EStop1), 0);

    ASSERT_EQ(port.SetupHandshaking(CSerial::EHandshakeSoftware), 0);
    EXPECT_EQ(port.GetHandshaking(), CSerial::EHandshakeSoftware);
    const termios before = SettingsOf(port);
    EXPECT_TRUE((before.c_iflag & IXON) && (before.c_iflag & IXOFF));
    EXPECT_TRUE(before.c_iflag & INPCK);  // the parity setting stays

    // A refused mode must fail before anything is written to the device; the snapshot taken above
    // proves it.
    EXPECT_EQ(port.SetupHandshaking(static_cast<CSerial::EHandshake>(3)), static_cast<long>(E_INVALIDARG));
    EXPECT_TRUE(SameSettings(SettingsOf(port), before));
    EXPECT_EQ(port.GetHandshaking(), CSerial::EHandshakeSoftware);

    // Hardware handshaking sets CTS flow and RTS handshaking; without DTR
    // handshaking it does not read back as hardware.
    ASSERT_EQ(port.SetupHandshaking(CSerial::EHandshakeHardware), 0);
    EXPECT_TRUE(SettingsOf(port).c_cflag & CRTSCTS);
    EXPECT_FALSE(SettingsOf(port).c_iflag & (IXON | IXOFF));
    EXPECT_EQ(port.GetHandshaking(), CSerial::EHandshakeOff);

    ASSERT_EQ(port.SetupHandshaking(CSerial::EHandshakeOff), 0);
    EXPECT_FALSE(SettingsOf(port).c_cflag & CRTSCTS);
    EXPECT_EQ(port.SetupReadTimeouts(static_cast<CSerial::EReadTimeout>(2)), static_cast<long>(E_INVALIDARG));
}

TEST_F(OpenPort, SetupClearsTheEventCharacter)
{
    ASSERT_EQ(port.SetEventChar('\n', true), 0);
    EXPECT_EQ(port.GetEventChar(), '\n');
    // Setting the character also adds its event to the mask.
    EXPECT_EQ(port.GetEventMask(), CSerial::kDefaultEventMask | CSerial::EEventRcvEv);
    ASSERT_EQ(port.Setup(), 0);
    EXPECT_EQ(port.GetEventChar(), 0);
}

TEST_F(OpenPort, TimedTransfersNeedTimeOutsAndReadWhatWaits)
{
    ASSERT_TRUE(line.Send("abc"));
    // Bytes cross the pseudo-terminal with a delay; waiting for all three makes the later counts
    // exact.
    ASSERT_TRUE(Eventually([&] { return port.CountRecvBuff() == 3; }));
    char buffer[8] = {};
    // Starts at 99 so that the 0 below shows the refused read reset the count itself.
    uint32_t read = 99;
    EXPECT_EQ(port.Read(buffer, sizeof buffer, &read, 1000), static_cast<long>(ERROR_INVALID_FUNCTION));
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(port.CountRecvBuff(), 3);
    EXPECT_EQ(port.WaitEvent(1000), static_cast<long>(ERROR_INVALID_FUNCTION));

    // Non-blocking reads (the default after Open) take what is there.
    EXPECT_EQ(port.Read(buffer, sizeof buffer, &read), 0);
    EXPECT_EQ(read, 3u);
    EXPECT_EQ(QByteArray(buffer, 3), QByteArray("abc"));
    uint32_t written = 0;
    EXPECT_EQ(port.Write("xyz", 3, &written), 0);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(line.Receive(3), QByteArray("xyz"));
}

TEST(SerialPort, TimedReadsOfAPortWithTimeOutsEndInTime)
{
    PtyLine line;
    ASSERT_TRUE(line.IsValid());
    CSerial port;
    // The last argument opens the port with time-outs, without which the timed calls below would
    // give ERROR_INVALID_FUNCTION.
    ASSERT_EQ(port.Open(line.Device(), 0, 0, true), 0);
    ASSERT_EQ(port.SetupReadTimeouts(CSerial::EReadTimeoutBlocking), 0);
    ASSERT_TRUE(line.Send("ab"));
    char buffer[4] = {};
    uint32_t read = 0;
    // Two of four bytes come: the read ends with what it got.
    EXPECT_EQ(port.Read(buffer, 4, &read, 50), static_cast<long>(ERROR_TIMEOUT));
    EXPECT_EQ(read, 2u);
    // A wait of 0 does not block: with no event pending it times out at once.
    EXPECT_EQ(port.WaitEvent(0), static_cast<long>(ERROR_TIMEOUT));
}

class RecordingPort : public CSerialWnd {
public:
    // Closing here stops the listener while the mutex and the recorded data still exist; left to
    // the base destructor, a late event could reach members already destroyed.
    ~RecordingPort() override { Close(); }
    void OnEvent(EEvent events, EError errors) override
    {
        static_cast<void>(errors);
        // Held until the bytes are read, so a test that sees bytes in Received also finds their
        // event in Events.
        std::lock_guard lock(m_mutex);
        m_events.push_back(events);
        // Events are bits and may come combined, so the receive bit is tested on its own.
        if (events & EEventRecv) {
            char buffer[64];
            uint32_t read = 0;
            Read(buffer, sizeof buffer, &read);
            m_received.append(buffer, static_cast<qsizetype>(read));
        }
    }
    QByteArray Received()
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }
    std::vector<EEvent> Events()
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    std::mutex m_mutex;
    std::vector<EEvent> m_events;
    QByteArray m_received;
};

TEST(SerialPort, TheListenerReportsReceivedBytesAndStopsWithTheClose)
{
    PtyLine line;
    ASSERT_TRUE(line.IsValid());
    RecordingPort port;
    // A message of 0 selects the default message; the reopening below passes 0x500, which is kept.
    ASSERT_EQ(port.Open(line.Device(), platform::WindowId{7}, 0, 42), 0);
    EXPECT_TRUE(port.IsListening());
    EXPECT_EQ(port.GetWindow(), 7u);
    EXPECT_EQ(port.GetMessage(), CSerialWnd::mg_nDefaultComMsg);
    EXPECT_EQ(port.GetParameter(), 42);
    ASSERT_TRUE(line.Send("hello"));
    // The bytes may come in several events, so the test waits for the collected text and then
    // accepts any number of receive events.
    ASSERT_TRUE(Eventually([&] { return port.Received() == "hello"; }));
    for (CSerial::EEvent e : port.Events())
        EXPECT_EQ(e, CSerial::EEventRecv);

    EXPECT_EQ(port.Close(), 0);
    EXPECT_FALSE(port.IsListening());
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.GetWindow(), 0u);
    // The object opens again.
    EXPECT_EQ(port.Open(line.Device(), platform::WindowId{8}, 0x500, 0), 0);
    EXPECT_EQ(port.GetMessage(), 0x500u);
}

}  // namespace
