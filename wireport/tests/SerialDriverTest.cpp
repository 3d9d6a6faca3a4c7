/*
 * Runs CSerialDriver against a pseudo-terminal, with the test playing the device on the master
 * side. Two tests need no line and check the static mappings from port number to path and from
 * control block to termios. For the others a fixture points the device template at its terminal,
 * collects debug lines and installs a fake clock. The template, the sink and the recorded system
 * writes outlive a single test, so the fixture resets them around each one.
 */
#include "wireport/tests/PseudoTerminal.h"

#include "wireport/CommDrvFactory.h"
#include "wireport/SerialDriver.h"

#include "platform/Clock.h"
#include "platform/DebugLog.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// One recorded system write. The defaulted comparison lets a test compare a whole sequence of
// writes, order included, with a single check.
struct HSWrite {
    uint32_t address;
    uint16_t value;
    bool word;
    bool operator==(const HSWrite&) const = default;
};

std::vector<HSWrite> g_hsWrites;

// Each write must carry exactly one 16-bit word. On another size the ASSERT fails the test and
// returns from this function, so the value is not read and nothing is recorded.
void RecordHSWrite(uint32_t address, void* data, uint32_t byteCount, bool word)
{
    ASSERT_EQ(byteCount, 2u);
    g_hsWrites.push_back({address, *static_cast<uint16_t*>(data), word});
}

// The defaults are 9600 baud, 8 data bits, no parity and one stop bit, so a case names its
// settings only up to the last one that differs.
DCB LineSettings(uint32_t baud = 9600, uint8_t bits = 8, uint8_t parity = DCB::kNoParity,
                 uint8_t stopBits = DCB::kOneStopBit)
{
    DCB dcb;
    dcb.BaudRate = baud;
    dcb.ByteSize = bits;
    dcb.Parity = parity;
    dcb.StopBits = stopBits;
    return dcb;
}

// Adds line errors to what the line reports, as a UART would on a noisy line.
class NoisySerialDriver : public CSerialDriver {
public:
    using CSerialDriver::CSerialDriver;
    // Stays raised until the test changes it, unlike real line errors, which are cleared when
    // read: each look at the line finds these bits again.
    uint32_t injected = 0;

protected:
    bool ClearLineErrors(uint32_t* errors, uint32_t* inQueue) override
    {
        // The real query runs first, so the injected bits are added to what the line reported
        // instead of being overwritten by it. Its result is passed on unchanged.
        const bool ok = CSerialDriver::ClearLineErrors(errors, inQueue);
        if (errors)
            *errors |= injected;
        return ok;
    }
};

class SerialDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.Ok());
        // The terminal's path has no "{n}" in it, so any port number other than 0 leads to this
        // one line.
        CSerialDriver::SetDevicePathTemplate(pty.TerminalPath());
        // The sink writes into a member of the fixture, so TearDown has to remove it before the
        // fixture is destroyed.
        oldSink = platform::SetDebugSink([this](const QString& line) { debugLines << line; });
        g_hsWrites.clear();
    }
    void TearDown() override
    {
        platform::SetDebugSink(oldSink);
        // The template belongs to the whole process and would otherwise send the next test's ports
        // to a terminal that is gone.
        CSerialDriver::ResetForTesting();
    }

    // Waits until the driver's side of the line holds n bytes from the device.
    void DeviceSends(CCommDriver& driver, const std::vector<uint8_t>& bytes)
    {
        // Waiting for the full count matters because Receive does not wait: called straight after
        // the write, it could find just some of the bytes. An ASSERT that fails here ends this
        // helper, not the calling test.
        ASSERT_TRUE(pty.Write(bytes));
        ASSERT_TRUE(PseudoTerminal::WaitForInput(driver.GetSerialHandle(), static_cast<int>(bytes.size())));
    }

    platform::FakeClock clock;
    // Declared after the clock it refers to. Members are destroyed in reverse order, so the scoped
    // clock goes first, while the fake one still exists.
    platform::ScopedClock scopedClock{clock};
    PseudoTerminal pty;
    platform::DebugSink oldSink;
    QStringList debugLines;
};

TEST(SerialDevicePath, MapsPortNumbersThroughTheTemplate)
{
    // An empty template stands for the default one: the loop resets the driver and then skips the
    // setter. The last case has no placeholder, so the port number does not show in the path at
    // all.
    struct Case {
        QString pathTemplate;
        uint8_t port;
        QString path;
    } cases[] = {
        {{}, 1, "/dev/ttyS0"},
        {{}, 9, "/dev/ttyS8"},
        {{}, 10, "/dev/ttyS9"},
        {{}, 0, ""},
        {"/dev/ttyUSB{n-1}", 3, "/dev/ttyUSB2"},
        {"/run/ports/com{n}", 12, "/run/ports/com12"},
        {"/dev/pts/7", 4, "/dev/pts/7"},
    };
    for (const Case& c : cases) {
        CSerialDriver::ResetForTesting();
        if (!c.pathTemplate.isEmpty())
            CSerialDriver::SetDevicePathTemplate(c.pathTemplate);
        EXPECT_EQ(CSerialDriver::DevicePath(c.port), c.path) << c.pathTemplate.toStdString() << " COM" << int(c.port);
    }
    // Leaves the default template in place for whichever test runs next.
    CSerialDriver::ResetForTesting();
}

TEST(SerialLineSettings, MapTheControlBlockToTheTerminal)
{
    struct Case {
        DCB dcb;
        bool ok;
        speed_t speed;
        tcflag_t cflags;  // CSIZE, PARENB, PARODD, CSTOPB
        bool inputParityCheck;
    } cases[] = {
        {LineSettings(9600, 8), true, B9600, CS8, false},
        {LineSettings(19200, 7, DCB::kEvenParity, DCB::kTwoStopBits), true, B19200, CS7 | PARENB | CSTOPB, true},
        {LineSettings(115200, 8, DCB::kOddParity), true, B115200, CS8 | PARENB | PARODD, true},
        {LineSettings(1200, 5), true, B1200, CS5, false},
        {LineSettings(4000000, 6), true, B4000000, CS6, false},
        {LineSettings(14400), false, B0, 0, false},
        {LineSettings(0), false, B0, 0, false},
        {LineSettings(9600, 9), false, B0, 0, false},
        {LineSettings(9600, 4), false, B0, 0, false},
        {LineSettings(9600, 8, DCB::kMarkParity), false, B0, 0, false},
        {LineSettings(9600, 8, DCB::kNoParity, DCB::kOne5StopBits), false, B0, 0, false},
    };
    for (const Case& c : cases) {
        termios tio{};
        // Whatever the line had before must not survive.
        tio.c_cflag = CRTSCTS | CSTOPB | PARENB | PARODD | CS8;
        tio.c_iflag = IXON | IXOFF | ICRNL;
        tio.c_lflag = ICANON | ECHO;
        const bool ok = CSerialDriver::LineSettingsToTermios(c.dcb, tio);
        const std::string what = std::to_string(c.dcb.BaudRate) + " " + std::to_string(c.dcb.ByteSize) + " " +
                                 std::to_string(c.dcb.Parity) + " " + std::to_string(c.dcb.StopBits);
        ASSERT_EQ(ok, c.ok) << what;
        // For refused settings the speed and flag columns are mere fillers, so the terminal
        // settings are not looked at.
        if (!ok)
            continue;
        // termios keeps an output and an input rate, and both have to be set for the line to run
        // at one speed.
        EXPECT_EQ(cfgetospeed(&tio), c.speed) << what;
        EXPECT_EQ(cfgetispeed(&tio), c.speed) << what;
        // The starting value matters here: CS8 sets both bits of CSIZE, so merely adding CS7 to it
        // would still read as CS8. The size field has to be cleared before the new size goes in.
        EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB), c.cflags) << what;
        EXPECT_EQ(bool(tio.c_iflag & INPCK), c.inputParityCheck) << what;
        // Without CREAD the receiver stays off, and without CLOCAL the modem control lines would
        // affect the port.
        EXPECT_TRUE(tio.c_cflag & CREAD) << what;
        EXPECT_TRUE(tio.c_cflag & CLOCAL) << what;
        EXPECT_FALSE(tio.c_cflag & CRTSCTS) << what;
        EXPECT_FALSE(tio.c_iflag & (IXON | IXOFF | ICRNL)) << what;
        EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO)) << what;
        // The start and stop characters are filled in even though IXON and IXOFF are off, so they
        // have no effect on the data.
        EXPECT_EQ(tio.c_cc[VSTART], 0x11) << what;
        EXPECT_EQ(tio.c_cc[VSTOP], 0x13) << what;
        // With VMIN and VTIME both 0 a read returns at once with whatever is there, possibly
        // nothing.
        EXPECT_EQ(tio.c_cc[VMIN], 0) << what;
        EXPECT_EQ(tio.c_cc[VTIME], 0) << what;
    }
}

TEST_F(SerialDriverTest, RefusesLineSettingsItCannotKeepWithoutTouchingThePort)
{
    // A port that is touched would report that it cannot be opened.
    CSerialDriver::SetDevicePathTemplate("/nonexistent/tty{n}");
    // These are refused quietly, before the device path is tried. A rate such as 14400 gets
    // further and fails only when the line is being set, as the next test shows.
    struct Case {
        const char* what;
        DCB dcb;
    } cases[] = {
        {"baud 0", LineSettings(0)},
        {"mark parity", LineSettings(9600, 8, DCB::kMarkParity)},
        {"space parity", LineSettings(9600, 8, DCB::kSpaceParity)},
        {"1.5 stop bits", LineSettings(9600, 8, DCB::kNoParity, DCB::kOne5StopBits)},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CCommDriver> driver(CCommDrvFactory::CreateSerialDriver(COMM_TYPE_RS232, 1, c.dcb));
        EXPECT_EQ(driver->Open(), 0) << c.what;
        EXPECT_EQ(driver->IsOpened(), 0) << c.what;
        EXPECT_EQ(driver->GetSerialHandle(), kNoCommHandle) << c.what;
    }
    EXPECT_TRUE(debugLines.isEmpty()) << debugLines.join('\n').toStdString();
}

TEST_F(SerialDriverTest, OpenFailuresNameThePortAndTheErrorCode)
{
    // A missing device node.
    CSerialDriver::SetDevicePathTemplate("/nonexistent/tty{n}");
    // The driver is built without complaint; the missing device shows when Open tries the path.
    CSerialDriver missing(3, LineSettings());
    EXPECT_EQ(missing.Open(), 0);
    // COM0 names no device.
    CSerialDriver portZero(0, LineSettings());
    EXPECT_EQ(portZero.Open(), 0);

    // A port another driver holds is not shared.
    CSerialDriver::SetDevicePathTemplate(pty.TerminalPath());
    CSerialDriver holder(5, LineSettings());
    ASSERT_EQ(holder.Open(), 1);
    CSerialDriver second(5, LineSettings());
    // The holder still has the line open, so this fails although the path and the settings are
    // good.
    EXPECT_EQ(second.Open(), 0);

    // A rate the line cannot be set to.
    holder.Close();
    // The holder had to close first, or this driver would be turned away as a second user before
    // its rate came into play.
    CSerialDriver oddRate(1, LineSettings(14400));
    EXPECT_EQ(oddRate.Open(), 0);
    EXPECT_EQ(oddRate.IsOpened(), 0);
    EXPECT_EQ(oddRate.GetSerialHandle(), kNoCommHandle);

    // One message for each refusal above, in order. Code 2 stands for both the missing node and
    // port 0, and code 5 for a port already held. Code 87 goes with the refused rate, whose text
    // differs because the port itself did open.
    EXPECT_EQ(debugLines, QStringList({"COM3 can't open. Error Code[2].", "COM0 can't open. Error Code[2].",
                                       "COM5 can't open. Error Code[5].",
                                       "COM1 SetCommState failed. Error Code[87]."}));
    // The refused rate closed the port again: it can be taken.
    CSerialDriver after(1, LineSettings());
    EXPECT_EQ(after.Open(), 1);
}

TEST_F(SerialDriverTest, OpenSetsTheLineAndASecondOpenKeepsThePort)
{
    CSerialDriver driver(2, LineSettings(19200, 7, DCB::kEvenParity, DCB::kTwoStopBits));
    ASSERT_EQ(driver.Open(), 1);
    // Kept for comparison: the second Open has to report success with the same handle, not close
    // and reopen the port.
    const CommHandle handle = driver.GetSerialHandle();
    ASSERT_NE(handle, kNoCommHandle);
    EXPECT_EQ(driver.Open(), 1);
    EXPECT_EQ(driver.GetSerialHandle(), handle);

    // A pseudo-terminal keeps the rate, the stop bits and the raw mode; it
    // has no byte size or parity of its own.
    termios tio{};
    ASSERT_EQ(tcgetattr(handle, &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), speed_t{B19200});
    EXPECT_EQ(cfgetispeed(&tio), speed_t{B19200});
    EXPECT_TRUE(tio.c_cflag & CSTOPB);
    EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);

    // A new rate goes to the open line; a rate it cannot take closes it.
    driver.SetBaudRate(115200);
    EXPECT_EQ(driver.GetBaudRate(), 115200u);
    // Asked through the handle taken before the change, which shows that the new rate reached the
    // open line without a reopening.
    ASSERT_EQ(tcgetattr(handle, &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), speed_t{B115200});
    driver.SetBaudRate(14400);
    EXPECT_EQ(driver.IsOpened(), 0);
    EXPECT_EQ(driver.GetSerialHandle(), kNoCommHandle);
}

TEST_F(SerialDriverTest, SendsAndReceivesBytesUntouched)
{
    std::unique_ptr<CCommDriver> driver(CCommDrvFactory::CreateSerialDriver(COMM_TYPE_RS485, 1, LineSettings()));
    uint8_t buffer[16] = {};
    // Several of these bytes would not survive a terminal in its usual mode: 0x0D and 0x0A can be
    // translated, and 0x11 and 0x13 are taken as flow control.
    uint8_t frame[] = {0x02, 0x0D, 0x0A, 0x10, 0x00, 0xFF, 0x11, 0x13};
    EXPECT_EQ(driver->Send(frame, sizeof frame), 0);  // not open
    EXPECT_EQ(driver->Receive(buffer, sizeof buffer), 0);
    ASSERT_EQ(driver->Open(), 1);

    EXPECT_EQ(driver->Receive(buffer, sizeof buffer), 0);  // nothing waiting
    EXPECT_EQ(driver->Send(frame, sizeof frame), int(sizeof frame));
    EXPECT_EQ(pty.Read(sizeof frame), std::vector<uint8_t>(frame, frame + sizeof frame));

    DeviceSends(*driver, {0x06, 0x0D, 0x11, 0x13, 0x00});
    // The size limits the first read to 3 of the 5 waiting bytes; the second asks for up to 13 and
    // gets the remaining 2.
    EXPECT_EQ(driver->Receive(buffer, 3), 3);
    EXPECT_EQ(driver->Receive(buffer + 3, sizeof buffer - 3), 2);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 5), std::vector<uint8_t>({0x06, 0x0D, 0x11, 0x13, 0x00}));

    EXPECT_EQ(driver->Close(), 1);
    EXPECT_EQ(driver->IsOpened(), 0);
    // After Close, Send goes back to returning 0, as before the first Open, and not the -1 of a
    // failed transfer.
    EXPECT_EQ(driver->Send(frame, sizeof frame), 0);
    // Closed, it can be opened again.
    EXPECT_EQ(driver->Open(), 1);
}

// The line outlives the driver's handle (here the pseudo-terminal's device
// side keeps it), so an exclusive mode left behind would refuse every later
// open but a privileged one, this program's own included.
TEST_F(SerialDriverTest, TheLineIsExclusiveOnlyWhileADriverHoldsIt)
{
    // The test's own handle, taken before any driver, reads the line's mode.
    const int watcher =
        ::open(pty.TerminalPath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // A plain open sets no exclusive mode, so the watcher does not keep the drivers below from
    // opening the line.
    ASSERT_GE(watcher, 0);
    const auto exclusive = [watcher] {
        // Starts at neither 0 nor 1, so a failed query cannot pass for one of the two modes.
        int on = -1;
        EXPECT_EQ(::ioctl(watcher, TIOCGEXCL, &on), 0);
        return on;
    };
    EXPECT_EQ(exclusive(), 0);
    {
        CSerialDriver driver(4, LineSettings());
        // The second round shows that a closed line can be taken again and becomes exclusive once
        // more.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_EQ(driver.Open(), 1) << debugLines.join('\n').toStdString();
            EXPECT_EQ(exclusive(), 1);
            // Refused while the first driver holds the line, which logs one message with code 5 in
            // each round.
            CSerialDriver other(4, LineSettings());
            EXPECT_EQ(other.Open(), 0);
            EXPECT_EQ(driver.Close(), 1);
            EXPECT_EQ(exclusive(), 0);
        }
        // A rate the open line cannot take closes it, and lets it go too.
        ASSERT_EQ(driver.Open(), 1);
        driver.SetBaudRate(14400);
        EXPECT_EQ(driver.IsOpened(), 0);
        EXPECT_EQ(exclusive(), 0);
        // A closed driver keeps the new rate for its next Open; with 14400 still set, that Open
        // would fail.
        driver.SetBaudRate(9600);
        // Left open at the end of the block, so that it is the destructor that has to release the
        // line.
        ASSERT_EQ(driver.Open(), 1);
    }
    EXPECT_EQ(exclusive(), 0) << "a driver deleted while open lets the line go";
    CSerialDriver after(4, LineSettings());
    EXPECT_EQ(after.Open(), 1);
    ::close(watcher);
    // Both refusals named the port as held by another.
    EXPECT_EQ(debugLines,
              QStringList({"COM4 can't open. Error Code[5].", "COM4 can't open. Error Code[5].",
                           "COM4 SetCommState failed. Error Code[87]."}));
}

TEST_F(SerialDriverTest, MasterSendDropsStaleInputAndASlaveKeepsIt)
{
    // pending is the count that GetPreRcvDataCount should give after the send: a master throws
    // away the 5 waiting bytes and reports 5, whereas a slave leaves them to be received and
    // reports 0.
    struct Case {
        bool slave;
        uint32_t pending;
        int leftToReceive;
    } cases[] = {{false, 5, 0}, {true, 0, 5}};
    for (const Case& c : cases) {
        DCB dcb = LineSettings();
        std::unique_ptr<CCommDriver> driver(c.slave ? CCommDrvFactory::CreateSerialSlave(COMM_TYPE_RS232, 2, dcb)
                                                    : CCommDrvFactory::CreateSerialDriver(COMM_TYPE_RS232, 2, dcb));
        ASSERT_EQ(driver->Open(), 1);
        // Returns once all five bytes wait on the driver's side, so the send below is sure to find
        // them.
        DeviceSends(*driver, {1, 2, 3, 4, 5});
        uint8_t request[] = {0x05, 0x30};
        EXPECT_EQ(driver->Send(request, sizeof request), 2) << "slave " << c.slave;
        EXPECT_EQ(driver->GetPreRcvDataCount(), c.pending) << "slave " << c.slave;
        uint8_t buffer[16];
        EXPECT_EQ(driver->Receive(buffer, sizeof buffer), c.leftToReceive) << "slave " << c.slave;
        // Takes the first request off the line, so that the later read sees the second one alone.
        EXPECT_EQ(pty.Read(2), std::vector<uint8_t>({0x05, 0x30}));
        // The count belongs to the last send only.
        EXPECT_EQ(driver->Send(request, sizeof request), 2);
        // Nothing was waiting this time, so a master's count falls from 5 back to 0 instead of
        // adding up.
        EXPECT_EQ(driver->GetPreRcvDataCount(), 0u);
        EXPECT_EQ(pty.Read(2).size(), 2u);
    }
}

TEST_F(SerialDriverTest, LineErrorsAreCountedInThePortsSystemWords)
{
    // words is the first of a block of four system words. COM2 has a block to itself, while COM1
    // and COM3 both use the other one.
    struct Case {
        uint8_t port;
        uint32_t words;
    } cases[] = {{2, 0x2000078}, {1, 0x200007C}, {3, 0x200007C}};
    for (const Case& c : cases) {
        g_hsWrites.clear();
        // Each case needs a line of its own, since it ends by hanging up the device side.
        PseudoTerminal line;
        ASSERT_TRUE(line.Ok());
        CSerialDriver::SetDevicePathTemplate(line.TerminalPath());
        NoisySerialDriver driver(c.port, LineSettings());
        driver.SetWrite2HSDeviceFunc(RecordHSWrite);
        ASSERT_EQ(driver.Open(), 1);

        driver.injected = CSerialDriver::kErrorFrame;
        uint8_t buffer[8];
        // No bytes are waiting, which on a quiet line would give 0; the error bit turns the result
        // into -1. The port stays open, as checked after the second error.
        EXPECT_EQ(driver.Receive(buffer, sizeof buffer), -1);
        driver.injected = CSerialDriver::kErrorParity | CSerialDriver::kErrorOverrun;
        EXPECT_EQ(driver.Receive(buffer, sizeof buffer), -1);
        EXPECT_EQ(driver.IsOpened(), 1);

        // A send fails once the device hung up; the line error it finds is
        // counted apart from the receive errors.
        driver.injected = CSerialDriver::kErrorBreak;
        line.CloseDeviceSide();
        uint8_t frame[] = {0x41};
        EXPECT_EQ(driver.Send(frame, sizeof frame), -1);

        // Each error writes a count and then a mask: receive errors to words 2 and 3, send errors
        // to words 0 and 1. Two bits raised together add one to the count, and the mask holds the
        // latest error alone: after 0x0008 comes 0x0004 | 0x0002 = 0x0006, not 0x000E. For COM2
        // the receive count goes to 0x200007A.
        const std::vector<HSWrite> expected = {
            {c.words + 2, 1, true}, {c.words + 3, 0x0008, true},
            {c.words + 2, 2, true}, {c.words + 3, 0x0006, true},
            {c.words + 0, 1, true}, {c.words + 1, 0x0010, true},
        };
        EXPECT_EQ(g_hsWrites, expected) << "COM" << int(c.port);
    }
}

TEST_F(SerialDriverTest, AFailedSendOnACleanLineCountsNothing)
{
    // The plain driver, with no injected bits: the hang-up makes the send fail, but with no error
    // bit raised neither a count nor a mask is written.
    CSerialDriver driver(2, LineSettings());
    driver.SetWrite2HSDeviceFunc(RecordHSWrite);
    ASSERT_EQ(driver.Open(), 1);
    pty.CloseDeviceSide();
    uint8_t frame[] = {0x41, 0x42};
    EXPECT_EQ(driver.Send(frame, sizeof frame), -1);
    EXPECT_TRUE(g_hsWrites.empty());
}

}  // namespace
