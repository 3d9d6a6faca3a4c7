/*
 * Runs a serial port on a Linux terminal device: it claims the device, sets raw mode and moves
 * bytes with write and read. Open, Close, Send and Receive hold m_Lock, and transfers need both
 * m_bOpened and a valid m_hComm. Line errors are found by comparing the kernel's running counters
 * with m_LastCounters, so Open takes a baseline before the first transfer. Errors found that way
 * in a transfer are counted and go to the system devices through ReportLineError.
 */
#include "wireport/SerialDriver.h"

#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/Win32Error.h"

#include <cerrno>
#include <climits>
#include <mutex>

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

const QString kDefaultTemplate = QStringLiteral("/dev/ttyS{n-1}");

std::mutex g_templateMutex;
// Copies kDefaultTemplate during static initialisation, so it must stay defined after it. Later
// access goes through g_templateMutex.
QString g_template = kDefaultTemplate;

struct BaudEntry {
    uint32_t baud;
    speed_t speed;
};

// The rates termios can set by name.
constexpr BaudEntry kBaudRates[] = {
    {50, B50}, {75, B75}, {110, B110}, {134, B134}, {150, B150}, {200, B200}, {300, B300},
    {600, B600}, {1200, B1200}, {1800, B1800}, {2400, B2400}, {4800, B4800}, {9600, B9600},
    {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
    {460800, B460800}, {500000, B500000}, {576000, B576000}, {921600, B921600},
    {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
    {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

bool SpeedOf(uint32_t baud, speed_t& speed)
{
    // Only an exact match counts: 14400 is refused, not rounded to a neighbour.
    for (const BaudEntry& e : kBaudRates) {
        if (e.baud == baud) {
            speed = e.speed;
            return true;
        }
    }
    return false;
}

bool ByteSizeFlag(uint8_t bits, tcflag_t& flag)
{
    switch (bits) {
    case 5: flag = CS5; return true;
    case 6: flag = CS6; return true;
    case 7: flag = CS7; return true;
    case 8: flag = CS8; return true;
    default: return false;
    }
}

QString PortText(uint8_t port)
{
    return QStringLiteral("COM%1").arg(port);
}

}  // namespace

CSerialDriver::CSerialDriver(uint8_t port, const DCB& dcb) : m_DCB(dcb), m_nComPort(port) {}

CSerialDriver::~CSerialDriver()
{
    Close();
}

QString CSerialDriver::DevicePath(uint8_t port)
{
    // Ports count from 1. The empty path for port 0 makes Open fail with ERROR_FILE_NOT_FOUND.
    if (port == 0)
        return {};
    QString path = DevicePathTemplate();
    // Port 3 gives /dev/ttyS2 with the default template, and a template ending in {n} would end in
    // 3.
    path.replace(QStringLiteral("{n-1}"), QString::number(port - 1));
    path.replace(QStringLiteral("{n}"), QString::number(port));
    return path;
}

void CSerialDriver::SetDevicePathTemplate(const QString& pathTemplate)
{
    std::lock_guard lock(g_templateMutex);
    g_template = pathTemplate;
}

QString CSerialDriver::DevicePathTemplate()
{
    std::lock_guard lock(g_templateMutex);
    return g_template;
}

void CSerialDriver::ResetForTesting()
{
    SetDevicePathTemplate(kDefaultTemplate);
}

int CSerialDriver::Open()
{
    // These refusals set no last error. A bad byte size or an unlisted rate shows only in
    // ApplyLineSettings, once the device is open.
    if (m_DCB.BaudRate == 0)
        return 0;
    if (m_DCB.Parity != DCB::kNoParity && m_DCB.Parity != DCB::kOddParity && m_DCB.Parity != DCB::kEvenParity)
        return 0;
    if (m_DCB.StopBits != DCB::kOneStopBit && m_DCB.StopBits != DCB::kTwoStopBits)
        return 0;

    std::lock_guard lock(m_Lock);
    // A second Open succeeds without touching the line or its waiting input.
    if (m_bOpened && m_hComm != kNoCommHandle)
        return 1;

    const QString path = DevicePath(m_nComPort);
    uint32_t error = ERROR_SUCCESS;
    int fd = -1;
    if (path.isEmpty()) {
        error = ERROR_FILE_NOT_FOUND;
    } else {
        // Non-blocking only while opening, so that a line without carrier does
        // not hold the open up.
        fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            // A line another program holds in exclusive mode is a port that is
            // not shared, as below.
            error = errno == EBUSY ? ERROR_ACCESS_DENIED : platform::Win32ErrorFromErrno(errno);
        } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // The port is not shared: another driver holds it.
            error = ERROR_ACCESS_DENIED;
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        platform::SetLastError(error);
        platform::DebugLog(QStringLiteral("%1 can't open. Error Code[%2].").arg(PortText(m_nComPort)).arg(error));
        return 0;
    }
    // No other open of the line while this driver holds it; Close lifts it
    // again, since the line may outlive the handle (a pseudo-terminal, a
    // getty) and a later open, this program's own included, would be refused.
    ::ioctl(fd, TIOCEXCL);
    // Back to blocking mode, so that write waits for room in the output queue; Send would take
    // EAGAIN as a failure.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Stored before the steps below, since they all work on m_hComm.
    m_hComm = fd;

    if (!ApplyLineSettings()) {
        CloseHandle();
        return 0;
    }
    // Input and errors from before the open are dropped here. m_bOpened comes last, because
    // IsOpened reads it without the lock and must not report a half-prepared line.
    Purge();
    TakeCounterBaseline();
    m_bOpened = 1;
    return 1;
}

bool CSerialDriver::LineSettingsToTermios(const DCB& dcb, termios& tio)
{
    speed_t speed = B0;
    tcflag_t size = CS8;
    // Checked before tio is changed, so refused settings leave it as it was.
    if (!SpeedOf(dcb.BaudRate, speed) || !ByteSizeFlag(dcb.ByteSize, size))
        return false;
    if (dcb.Parity > DCB::kEvenParity || (dcb.StopBits != DCB::kOneStopBit && dcb.StopBits != DCB::kTwoStopBits))
        return false;

    // Binary: no line editing, echo, signals or output processing.
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    // Must follow cfmakeraw, which selects 8 bits without parity itself. The size is a field of
    // several bits: without clearing CSIZE, CS7 or-ed onto CS8 would still be CS8.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // CREAD enables the receiver; CLOCAL ignores the modem status lines, so a missing carrier does
    // not matter.
    tio.c_cflag |= size | CREAD | CLOCAL;
    if (dcb.Parity != DCB::kNoParity) {
        tio.c_cflag |= PARENB;
        // PARENB alone means even parity; PARODD turns it into odd.
        if (dcb.Parity == DCB::kOddParity)
            tio.c_cflag |= PARODD;
        tio.c_iflag |= INPCK;
    }
    if (dcb.StopBits == DCB::kTwoStopBits)
        tio.c_cflag |= CSTOPB;
    // With flow control off, the bytes 0x11 and 0x13 pass as ordinary data, and the two characters
    // set below take no effect.
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VSTART] = 0x11;
    tio.c_cc[VSTOP] = 0x13;
    // A read returns at once with what is there.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    return true;
}

bool CSerialDriver::ApplyLineSettings()
{
    termios tio{};
    // Starting from the current attributes keeps whatever LineSettingsToTermios does not set.
    if (::tcgetattr(m_hComm, &tio) != 0) {
        platform::SetLastErrorFromErrno();
        return false;
    }
    uint32_t error = ERROR_SUCCESS;
    if (!LineSettingsToTermios(m_DCB, tio))
        error = ERROR_INVALID_PARAMETER;
    else if (::tcsetattr(m_hComm, TCSANOW, &tio) != 0)
        error = platform::Win32ErrorFromErrno(errno);
    if (error != ERROR_SUCCESS) {
        platform::SetLastError(error);
        platform::DebugLog(
            QStringLiteral("%1 SetCommState failed. Error Code[%2].").arg(PortText(m_nComPort)).arg(error));
        return false;
    }
    // DTR and RTS on; a line without modem control (a pseudo-terminal) has
    // nothing to raise.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(m_hComm, TIOCMBIS, &lines);
    return true;
}

void CSerialDriver::Purge()
{
    // Drops both received bytes not yet read and written bytes not yet sent.
    if (m_hComm != kNoCommHandle)
        ::tcflush(m_hComm, TCIOFLUSH);
}

void CSerialDriver::CloseHandle()
{
    if (m_hComm != kNoCommHandle) {
        ::ioctl(m_hComm, TIOCNXCL);
        ::close(m_hComm);
        // Makes a repeated call harmless: the descriptor number may by then belong to another open
        // file.
        m_hComm = kNoCommHandle;
    }
}

int CSerialDriver::Close()
{
    std::lock_guard lock(m_Lock);
    CloseHandle();
    m_bOpened = 0;
    return 1;
}

void CSerialDriver::TakeCounterBaseline()
{
    serial_icounter_struct counters{};
    // The counters are running totals that may be far from zero at open. Where the call fails here
    // it is expected to fail in ClearLineErrors too, which then reports no errors.
    if (::ioctl(m_hComm, TIOCGICOUNT, &counters) == 0)
        m_LastCounters = {counters.frame, counters.overrun, counters.parity, counters.brk, counters.buf_overrun};
    else
        m_LastCounters = {};
}

bool CSerialDriver::ClearLineErrors(uint32_t* errors, uint32_t* inQueue)
{
    // Zeroed first, so callers that ignore the result still read defined values.
    if (errors)
        *errors = 0;
    if (inQueue)
        *inQueue = 0;
    if (m_hComm == kNoCommHandle)
        return false;

    // Lines whose driver keeps no counters (a pseudo-terminal) report none.
    serial_icounter_struct counters{};
    if (::ioctl(m_hComm, TIOCGICOUNT, &counters) == 0) {
        // Tests for a difference, not an increase, so a wrapped counter still shows. If frame was
        // 7 and is now 9, kErrorFrame is set once; the next call compares 9 with 9 and reports
        // nothing.
        uint32_t mask = 0;
        if (counters.buf_overrun != m_LastCounters.bufOverrun)
            mask |= kErrorRxOver;
        if (counters.overrun != m_LastCounters.overrun)
            mask |= kErrorOverrun;
        if (counters.parity != m_LastCounters.parity)
            mask |= kErrorParity;
        if (counters.frame != m_LastCounters.frame)
            mask |= kErrorFrame;
        if (counters.brk != m_LastCounters.brk)
            mask |= kErrorBreak;
        // Each look consumes the errors, even when the caller passes null for the mask.
        m_LastCounters = {counters.frame, counters.overrun, counters.parity, counters.brk, counters.buf_overrun};
        if (errors)
            *errors = mask;
    }
    int waiting = 0;
    // False here means only that the queue length is unknown; the error mask may already be filled
    // in.
    if (::ioctl(m_hComm, FIONREAD, &waiting) != 0)
        return false;
    if (inQueue)
        *inQueue = waiting > 0 ? static_cast<uint32_t>(waiting) : 0;
    return true;
}

void CSerialDriver::ReportLineError(bool receiving, uint32_t count, uint32_t mask)
{
    // Four words per group: send count, send mask, receive count, receive mask. A receive error on
    // port 2 thus writes kPort2ErrorWords + 2 and + 3.
    const uint32_t base = (m_nComPort == 2 ? kPort2ErrorWords : kOtherPortErrorWords) + (receiving ? 2 : 0);
    // Only the low 16 bits are shown: error 65537 appears as 1.
    uint16_t countWord = static_cast<uint16_t>(count);
    uint16_t maskWord = static_cast<uint16_t>(mask);
    SetHMISpecialDevice(base, &countWord, 2);
    SetHMISpecialDevice(base + 1, &maskWord, 2);
}

int CSerialDriver::Send(uint8_t* data, uint32_t length)
{
    std::lock_guard lock(m_Lock);
    // Reset even when the port is closed, so the count belongs to the latest Send.
    m_nPreRcvCount = 0;
    if (!m_bOpened || m_hComm == kNoCommHandle)
        return 0;

    uint32_t errors = 0;
    uint32_t waiting = 0;
    // Also consumes older line errors, so the mask read after a failed write covers only what came
    // since.
    ClearLineErrors(&errors, &waiting);
    if (waiting != 0)
        platform::CurrentClock().Sleep(10);
    // A master starts every exchange on a quiet line: whatever is still
    // arriving belongs to an earlier exchange. A slave's waiting input is the
    // next request.
    if (!m_nSlaveMode) {
        // At most ten rounds; after that the data goes out even if input keeps arriving.
        for (int i = 0; i < 10 && waiting != 0; ++i) {
            // Holds the last amount found, not the sum: 40 bytes and then 5 leave 5.
            m_nPreRcvCount = waiting;
            Purge();
            platform::CurrentClock().Sleep(10);
            ClearLineErrors(&errors, &waiting);
        }
    }

    uint32_t written = 0;
    // write may take only a part: if 60 of 100 bytes go out, the next round sends 40 from data +
    // 60. A zero length returns 0 without writing.
    while (written < length) {
        const ssize_t n = ::write(m_hComm, data + written, length - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Comes before ClearLineErrors, whose ioctl calls may overwrite errno.
            platform::SetLastErrorFromErrno();
            uint32_t mask = 0;
            ClearLineErrors(&mask, nullptr);
            // A failed write without a line error still returns -1, but is neither counted nor
            // reported.
            if (mask != 0) {
                Purge();
                ++m_nSendErrors;
                ReportLineError(false, m_nSendErrors, mask);
            }
            return -1;
        }
        written += static_cast<uint32_t>(n);
    }
    return static_cast<int>(written);
}

int CSerialDriver::Receive(uint8_t* buffer, uint32_t size)
{
    std::unique_lock lock(m_Lock);
    if (!m_bOpened || m_hComm == kNoCommHandle)
        return 0;

    uint32_t errors = 0;
    uint32_t waiting = 0;
    ClearLineErrors(&errors, &waiting);
    // Everything waiting is discarded, good bytes included, because the counters do not tell which
    // byte was damaged.
    if (errors != 0) {
        Purge();
        // Copied under the lock, since another thread may raise the counter once it is released.
        const uint32_t count = ++m_nRcvErrors;
        lock.unlock();
        ReportLineError(true, count, errors);
        return -1;
    }
    if (waiting == 0)
        return 0;

    // Capped so that the byte count fits the int result, where negative values mean an error.
    const size_t want = size > static_cast<uint32_t>(INT_MAX) ? static_cast<size_t>(INT_MAX) : size;
    ssize_t n;
    do {
        n = ::read(m_hComm, buffer, want);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno == EAGAIN)
            return 0;
        platform::SetLastErrorFromErrno();
        // Moves the baseline on, so the next call does not report this failure's line errors
        // again.
        ClearLineErrors(nullptr, nullptr);
        return -1;
    }
    return static_cast<int>(n);
}

CommHandle CSerialDriver::GetSerialHandle() const
{
    return m_hComm;
}

uint32_t CSerialDriver::GetBaudRate() const
{
    return m_DCB.BaudRate;
}

void CSerialDriver::SetBaudRate(uint32_t baud)
{
    // Stored first because ApplyLineSettings reads m_DCB; on a closed port the rate waits for the
    // next Open. A refused rate such as 14400 closes an open port and stays stored, so the next
    // Open fails as well.
    m_DCB.BaudRate = baud;
    if (m_bOpened && m_hComm != kNoCommHandle && !ApplyLineSettings())
        Close();
}

uint32_t CSerialDriver::GetPreRcvDataCount() const
{
    return m_nPreRcvCount;
}
