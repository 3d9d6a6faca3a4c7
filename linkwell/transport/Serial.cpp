/*
 * Drives a serial line through termios, ioctl and poll behind an interface that reports Win32
 * error codes. Open takes an exclusive lock on the device, resets the object's state and makes the
 * line raw; operations on the line need the descriptor it stores. WaitEventOr combines waiting
 * input with changes in the driver's error counters and leaves the result for GetEventType, while
 * Read tells it through m_readSinceReport that input may be announced again. SetMask and
 * CancelCommIo end a running wait through m_wake. Setup resets the modem line and flow control
 * state, so SetupHandshaking belongs after it.
 */
#include "linkwell/transport/Serial.h"

#include "platform/Clock.h"
#include "platform/Win32Error.h"

#include <QRegularExpression>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace {

// How long a wait that found unread bytes already reported looks again.
constexpr int kQuietInputPollMs = 10;
// How long Break holds the line in the break state.
constexpr uint32_t kBreakMs = 100;

// The lock and the pattern are function-local statics, built on first use, so they also work for
// callers that run during static initialisation.
std::mutex& PatternLock()
{
    static std::mutex lock;
    return lock;
}

// Returns the shared string itself, so PatternLock must be held for as long as the reference is
// used. %1 takes the zero-based port number.
QString& ComPattern()
{
    static QString pattern = QStringLiteral("/dev/ttyS%1");
    return pattern;
}

// Pairs a plain baud number with the termios constant for it; the table serves both directions.
struct Speed {
    long baud;
    speed_t code;
};

constexpr Speed kSpeeds[] = {
    {110, B110},       {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// Returns false for a rate outside the table and then leaves code untouched.
bool SpeedCode(long baud, speed_t& code)
{
    for (const Speed& s : kSpeeds) {
        if (s.baud == baud) {
            code = s.code;
            return true;
        }
    }
    return false;
}

// The reverse lookup; a speed the device has but the table lacks gives -1.
long BaudOf(speed_t code)
{
    for (const Speed& s : kSpeeds) {
        if (s.code == code)
            return s.baud;
    }
    return -1;
}

// Must be called directly after the failing call, as any later system call may change errno.
long LastErrno() { return static_cast<long>(platform::Win32ErrorFromErrno(errno)); }

// The time left of a wait that started at `start`; -1 for no limit.
int PollTimeout(uint32_t timeoutMs, uint64_t start)
{
    // poll takes a negative timeout as no limit.
    if (timeoutMs == CSerial::kInfinite)
        return -1;
    const uint64_t spent = platform::CurrentClock().TickCount64() - start;
    // Never goes below zero, which poll would read as waiting forever. With a limit of 200 ms, 150
    // ms spent leaves 50, and 230 ms spent leaves 0.
    return spent >= timeoutMs ? 0 : static_cast<int>(timeoutMs - spent);
}

// Clears the port's raw line settings into t: no translation, no echo, no
// signals, reads by byte.
void MakeRaw(termios& t)
{
    cfmakeraw(&t);
    // CREAD switches the receiver on; CLOCAL makes the driver ignore the modem control lines, so a
    // missing carrier does not block or hang up the port.
    t.c_cflag |= CREAD | CLOCAL;
    // With both at zero a read returns at once with whatever has arrived, possibly nothing. Read
    // and its timeout handling depend on this.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
}

}  // namespace

CSerial::CSerial() = default;

CSerial::~CSerial()
{
    // The qualified call picks this class's own Close, since any derived part is already gone when
    // this runs.
    if (IsOpen())
        CSerial::Close();
}

// The pattern is shared by all ports of the process. It affects later name lookups; a port that is
// already open keeps its device.
void CSerial::SetComDevicePattern(const QString& pattern)
{
    std::lock_guard lock(PatternLock());
    ComPattern() = pattern;
}

QString CSerial::DevicePath(const QString& device)
{
    static const QRegularExpression com(QStringLiteral("^(?:\\\\\\\\\\.\\\\)?COM([1-9][0-9]{0,2}):?$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = com.match(device);
    if (!match.hasMatch())
        return device;
    std::lock_guard lock(PatternLock());
    // COM numbers start at 1 and the device numbers at 0: with the default pattern COM3 becomes
    // /dev/ttyS2.
    return ComPattern().arg(match.captured(1).toInt() - 1);
}

// Tries the port by opening and locking it, then closes it again, which also drops the lock. The
// answer holds only for that moment. flock locks belong to the open file, so a port held by a
// CSerial of this same process counts as in use too.
CSerial::EPort CSerial::CheckPort(const QString& device)
{
    const QByteArray path = DevicePath(device).toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        switch (platform::Win32ErrorFromErrno(errno)) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return EPortNotAvailable;
        case ERROR_ACCESS_DENIED:
        case ERROR_BUSY: return EPortInUse;
        default: return EPortUnknownError;
        }
    }
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free ? EPortAvailable : EPortInUse;
}

long CSerial::Open(const QString& device, uint32_t inQueue, uint32_t outQueue, bool overlapped)
{
    // The driver's queues have fixed sizes here.
    static_cast<void>(inQueue);
    static_cast<void>(outQueue);
    if (IsOpen())
        return SetError(ERROR_ALREADY_INITIALIZED);
    const QByteArray path = DevicePath(device).toLocal8Bit();
    // O_NONBLOCK keeps the open from waiting for a carrier and later makes empty reads and full
    // writes return at once; O_NOCTTY keeps the line from becoming the process's controlling
    // terminal.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return SetError(LastErrno());
    // The lock is advisory: it keeps out only programs that take it too, among them other CSerial
    // objects and CheckPort.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // The code is worked out before the close, which could overwrite errno. A lock held
        // elsewhere is reported as access denied.
        const long code = errno == EWOULDBLOCK ? static_cast<long>(ERROR_ACCESS_DENIED) : LastErrno();
        ::close(fd);
        return SetError(code);
    }
    // Set before the helpers below, because SetMask, SetupReadTimeouts and LineCounters all refuse
    // to work without an open port.
    m_fd = fd;
    m_overlapped = overlapped;
    m_lastEvent = 0;
    m_dtrControl = kEnable;
    m_rtsControl = kEnable;
    m_outxDsrFlow = false;
    m_dsrSensitivity = false;
    m_eventChar = 0;
    m_reportedInput = 0;
    // As if everything had been read, so bytes already waiting are announced by the first wait.
    m_readSinceReport = true;
    m_pendingErrors = 0;
    m_pendingEvents = 0;
    // Takes the counters' present values as the baseline, so faults from before the opening are
    // not reported. Stays false on a device that offers no counters.
    m_haveCounters = LineCounters(m_seenCounters);

    long code = SetMask(kDefaultEventMask);
    if (code == 0)
        code = SetupReadTimeouts(EReadTimeoutNonblocking);
    if (code == 0) {
        // The device's own settings, raw as a COM port is, at the link's speed.
        termios t{};
        if (::tcgetattr(fd, &t) != 0) {
            code = LastErrno();
        } else {
            // Making the line raw forces 8 data bits, turns parity off and clears IXON, so the
            // device's frame format and flow control are saved first and put back afterwards.
            const tcflag_t keep = t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
            const tcflag_t keepInput = t.c_iflag & (IXON | IXOFF | INPCK);
            MakeRaw(t);
            // The old bits are cleared before the saved ones go in. The size is a field and not a
            // flag: merging CS7 into the CS8 just set would still read as CS8.
            t.c_cflag = (t.c_cflag & ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS)) | keep;
            t.c_iflag |= keepInput;
            if (::cfsetspeed(&t, B115200) != 0 || ::tcsetattr(fd, TCSANOW, &t) != 0)
                code = LastErrno();
        }
    }
    if (code != 0) {
        // Close records success as its own result, so the real error has to be set after it.
        Close();
        return SetError(code);
    }
    // Remembered only on success; the Open without arguments uses this name.
    m_portName = device;
    return SetError(0);
}

// Reopens the last port opened successfully and answers 1 or 0 instead of an error code. It asks
// for overlapped mode, which finite timeouts require.
int CSerial::Open()
{
    return Open(m_portName, 0, 0, true) == 0 ? 1 : 0;
}

long CSerial::Close()
{
    // Closing a closed port is harmless. Giving up the descriptor also releases the lock taken in
    // Open, and the port name is kept for reopening.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_overlapped = false;
    m_eventMask = 0;
    return SetError(0);
}

long CSerial::Setup(EBaudrate baudrate, EDataBits dataBits, EParity parity, EStopBits stopBits)
{
    if (!IsOpen())
        return SetError(ERROR_INVALID_HANDLE);
    speed_t speed = B0;
    // Everything is checked before the device is touched, so a bad argument leaves the line as it
    // was. The range check on dataBits also keeps the index into kSizes within its four entries.
    if (!SpeedCode(baudrate, speed) || dataBits < EData5 || dataBits > EData8 || parity < EParNone ||
        parity > EParSpace || stopBits < EStop1 || stopBits > EStop2)
        return SetError(ERROR_INVALID_PARAMETER);
    termios t{};
    if (::tcgetattr(m_fd, &t) != 0)
        return SetError(LastErrno());
    MakeRaw(t);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= kSizes[dataBits - EData5];
    switch (parity) {
    case EParOdd: t.c_cflag |= PARENB | PARODD; break;
    case EParEven: t.c_cflag |= PARENB; break;
    // CMSPAR turns the parity bit into a constant: with PARODD it is always 1 (mark), without it
    // always 0 (space).
    case EParMark: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case EParSpace: t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    // GetParity needs INPCK as well as PARENB to report a parity.
    if (parity != EParNone)
        t.c_iflag |= INPCK;
    // Every accepted value other than EStop1 becomes two stop bits, and GetStopBits reads it back
    // as EStop2.
    if (stopBits != EStop1)
        t.c_cflag |= CSTOPB;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (::cfsetspeed(&t, speed) != 0 || ::tcsetattr(m_fd, TCSANOW, &t) != 0)
        return SetError(LastErrno());
    // A fresh control block: DTR and RTS held on, no flow control, no
    // special characters.
    m_dtrControl = kEnable;
    m_rtsControl = kEnable;
    m_outxDsrFlow = false;
    m_dsrSensitivity = false;
    m_eventChar = 0;
    return SetError(ApplyModemLines());
}

// Sorts DTR and RTS into one mask to raise and one to drop, then applies each with a single call
// that leaves the other modem lines alone. After EHandshakeOff, for example, both lines are in the
// drop mask.
long CSerial::ApplyModemLines()
{
    int raise = 0;
    int drop = 0;
    (m_dtrControl == kDisable ? drop : raise) |= TIOCM_DTR;
    // Under hardware handshaking the driver moves RTS itself, so it goes into neither mask.
    if (m_rtsControl != kHandshake)
        (m_rtsControl == kDisable ? drop : raise) |= TIOCM_RTS;
    // A device without modem lines (a pseudo-terminal) has nothing to set.
    if (raise)
        ::ioctl(m_fd, TIOCMBIS, &raise);
    if (drop)
        ::ioctl(m_fd, TIOCMBIC, &drop);
    return 0;
}

long CSerial::SetEventChar(uint8_t character, bool adjustMask)
{
    if (!IsOpen())
        return SetError(ERROR_INVALID_HANDLE);
    if (adjustMask) {
        // The mask goes first, so a failure leaves the old character in place. Changing it also
        // ends a wait in progress.
        const long code = SetMask(m_eventMask | EEventRcvEv);
        if (code != 0)
            return code;
    }
    m_eventChar = character;
    return SetError(0);
}

long CSerial::SetMask(uint32_t mask)
{
    if (!IsOpen())
        return SetError(ERROR_INVALID_HANDLE);
    m_eventMask = mask;
    // As a new mask does on Windows, it ends a pending wait with no event.
    m_wake.Set();
    return SetError(0);
}

long CSerial::WaitEvent(uint32_t timeoutMs)
{
    bool stopped = false;
    // poll skips negative descriptors, so -1 means there is nothing besides the port and m_wake to
    // stop the wait.
    return WaitEventOr(timeoutMs, -1, stopped);
}

// Waits for an event in the mask, a wake-up, stopFd or the timeout. A result of 0 does not by
// itself mean an event: after a wake-up or a stop GetEventType gives none, and stopped tells the
// two apart.
long CSerial::WaitEventOr(uint32_t timeoutMs, int stopFd, bool& stopped)
{
    stopped = false;
    if (!IsOpen())
        return SetError(ERROR_INVALID_HANDLE);
    // As for Read and Write, a limited wait is allowed only on a port opened as overlapped.
    if (!m_overlapped && timeoutMs != kInfinite)
        return SetError(ERROR_INVALID_FUNCTION);
    m_lastEvent = 0;
    // Drops wake-ups from before this call, such as the one Open causes through SetMask. They
    // would otherwise end the wait at once.
    m_wake.Reset();
    const uint64_t start = platform::CurrentClock().TickCount64();
    for (;;) {
        CollectLineChanges();
        uint32_t events = m_pendingEvents & m_eventMask;
        const int waiting = CountRecvBuff();
        // Input counts as new after a read, or when the amount differs from the last report. If 5
        // bytes were announced and left unread, 5 waiting stays quiet while 8 is announced again.
        const bool newInput = waiting > 0 && (m_readSinceReport || waiting != m_reportedInput);
        if ((m_eventMask & EEventRecv) && newInput)
            events |= EEventRecv;
        if (events) {
            // Only the events being delivered are cleared; those outside the mask stay pending
            // until a mask admits them.
            m_pendingEvents &= ~events;
            if (events & EEventRecv) {
                m_reportedInput = waiting;
                m_readSinceReport = false;
            }
            m_lastEvent = events;
            return SetError(0);
        }
        // Bytes already reported only come back after a read or with more:
        // look again shortly rather than spin on a readable descriptor.
        const bool quietInput = waiting > 0;
        int timeout = PollTimeout(timeoutMs, start);
        // Checked after the events, so a timeout of zero still reports what is already there.
        if (timeout == 0 && timeoutMs != kInfinite)
            return SetError(ERROR_TIMEOUT);
        // Shortens the sleep without stretching the caller's limit: 200 ms left becomes 10, 4 ms
        // left stays 4.
        if (quietInput && (timeout < 0 || timeout > kQuietInputPollMs))
            timeout = kQuietInputPollMs;
        // The results are read by position below: 0 is the wake-up, 1 the stop descriptor, 2 the
        // line. Unread bytes would make the line readable at once, so it is left out while they
        // wait.
        pollfd fds[3] = {{m_wake.Fd(), POLLIN, 0},
                         {stopFd, POLLIN, 0},
                         {quietInput ? -1 : m_fd, POLLIN | POLLPRI, 0}};
        // An interrupted poll leaves the result fields at zero, so the checks below fall through
        // and the loop goes round with the time that is left.
        if (::poll(fds, 3, timeout) < 0 && errno != EINTR)
            return SetError(LastErrno());
        // Tested before the wake-up, so a stop wins when both have come.
        if (fds[1].revents & POLLIN) {
            stopped = true;
            return SetError(0);
        }
        if (fds[0].revents & POLLIN) {
            // Consumed here, and the wait ends successfully with no event recorded.
            m_wake.Reset();
            return SetError(0);
        }
        if (fds[2].revents & (POLLERR | POLLNVAL))
            return SetError(ERROR_INVALID_HANDLE);
        // A hang-up is an error only once the input is empty; bytes that are still waiting can be
        // announced and read first.
        if (fds[2].revents & POLLHUP) {
            // The other end of the line went away: nothing more will come.
            if (CountRecvBuff() == 0) {
                m_lastEvent = 0;
                return SetError(ERROR_BROKEN_PIPE);
            }
        }
    }
}

long CSerial::SetupHandshaking(EHandshake handshake)
{
    if (!IsOpen())
        return SetError(ERROR_INVALID_HANDLE);
    if (handshake < EHandshakeOff || handshake > EHandshakeSoftware)
        return SetError(E_INVALIDARG);
    termios t{};
    if (::tcgetattr(m_fd, &t) != 0)
        return SetError(LastErrno());
    // The new values are collected in copies and stored only after the device has accepted the
    // settings, so a failure leaves the fields matching the line.
    LineControl dtr = m_dtrControl;
    LineControl rts = m_rtsControl;
    bool dsrSensitivity = m_dsrSensitivity;
    switch (handshake) {
    case EHandshakeOff:
        t.c_cflag &= ~CRTSCTS;
        t.c_iflag &= ~(IXON | IXOFF);
        dtr = kDisable;
        rts = kDisable;
        break;
    case EHandshakeHardware:
        t.c_cflag |= CRTSCTS;
        t.c_iflag &= ~(IXON | IXOFF);
        // DTR keeps its earlier setting here, whereas the other two modes drop both lines.
        rts = kHandshake;
        dsrSensitivity = false;
        break;
    default:
        t.c_cflag &= ~CRTSCTS;
        t.c_iflag |= IXON | IXOFF;
        dtr = kDisable;
        rts = kDisable;
        break;
    }
    if (::tcsetattr(m_fd, TCSANOW, &t) != 0)
        return SetError(LastErrno());
    m_dtrControl = dtr;
    m_rtsControl = rts;
    m_outxDsrFlow = false;
    m_dsrSensitivity = dsrSensitivity;
    return SetError(ApplyModemLines());
}

long CSerial::SetupReadTimeouts(EReadTimeout readTimeout)
{
    if (!IsOpen())
        return SetError(ERROR_INVALID_HANDLE);
    if (readTimeout != EReadTimeoutNonblocking && readTimeout != EReadTimeoutBlocking)
        return SetError(E_INVALIDARG);
    // Nothing changes on the device; only Read looks at this flag, when it finds no more bytes.
    m_blockingReads = readTimeout == EReadTimeoutBlocking;
    return SetError(0);
}

// The shared start of the getters for line settings. On false the error is already recorded and t
// must not be used; the getters then return their unknown value.
bool CSerial::CurrentSettings(termios& t)
{
    if (!IsOpen()) {
        SetError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (::tcgetattr(m_fd, &t) != 0) {
        SetError(LastErrno());
        return false;
    }
    SetError(0);
    return true;
}

CSerial::EBaudrate CSerial::GetBaudrate()
{
    termios t{};
    if (!CurrentSettings(t))
        return EBaudUnknown;
    // The rate comes from the device and not from a stored value, so changes made by other
    // programs show. A speed outside the table comes back as -1.
    return static_cast<EBaudrate>(BaudOf(::cfgetospeed(&t)));
}

CSerial::EDataBits CSerial::GetDataBits()
{
    termios t{};
    if (!CurrentSettings(t))
        return EDataUnknown;
    switch (t.c_cflag & CSIZE) {
    case CS5: return EData5;
    case CS6: return EData6;
    case CS7: return EData7;
    default: return EData8;
    }
}

CSerial::EParity CSerial::GetParity()
{
    termios t{};
    if (!CurrentSettings(t))
        return EParUnknown;
    if (!(t.c_iflag & INPCK) || !(t.c_cflag & PARENB))
        return EParNone;
    const bool odd = (t.c_cflag & PARODD) != 0;
    // Mirrors Setup: with CMSPAR the odd flag means mark and its absence space.
    if (t.c_cflag & CMSPAR)
        return odd ? EParMark : EParSpace;
    return odd ? EParOdd : EParEven;
}

CSerial::EStopBits CSerial::GetStopBits()
{
    termios t{};
    if (!CurrentSettings(t))
        return EStopUnknown;
    return (t.c_cflag & CSTOPB) ? EStop2 : EStop1;
}

CSerial::EHandshake CSerial::GetHandshaking()
{
    termios t{};
    if (!CurrentSettings(t))
        return EHandshakeUnknown;
    if (m_dtrControl == kHandshake && m_rtsControl == kHandshake)
        return EHandshakeHardware;
    if ((t.c_iflag & IXON) && (t.c_iflag & IXOFF))
        return EHandshakeSoftware;
    return EHandshakeOff;
}

// Gives 0 for a closed port and, unlike the other getters, leaves the recorded error alone.
uint32_t CSerial::GetEventMask() const { return IsOpen() ? m_eventMask : 0; }

uint8_t CSerial::GetEventChar()
{
    if (!IsOpen()) {
        SetError(ERROR_INVALID_HANDLE);
        return 0;
    }
    SetError(0);
    return m_eventChar;
}

// Keeps writing until all bytes are with the driver or the time is up. Success means queued, not
// yet sent out on the line.
long CSerial::Write(const void* data, size_t length, uint32_t* written, uint32_t timeoutMs)
{
    if (written)
        *written = 0;
    if (!IsOpen())
        return SetError(ERROR_INVALID_HANDLE);
    if (!m_overlapped && timeoutMs != kInfinite)
        return SetError(ERROR_INVALID_FUNCTION);
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    const uint64_t start = platform::CurrentClock().TickCount64();
    while (done < length) {
        const ssize_t n = ::write(m_fd, bytes + done, length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            // Updated after each part, so the caller also knows how much went out when a timeout
            // or an error ends the call.
            if (written)
                *written = static_cast<uint32_t>(done);
            continue;
        }
        // EAGAIN only means that the driver's queue is full, and an interrupted call can be
        // repeated; neither is a failure.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return SetError(LastErrno());
        const int timeout = PollTimeout(timeoutMs, start);
        pollfd entry{m_fd, POLLOUT, 0};
        // Reached only after a write was tried, so a timeout of zero still sends what fits. An
        // interrupted poll returns -1, not 0, and leads to another attempt.
        if (timeout == 0 || ::poll(&entry, 1, timeout) == 0)
            return SetError(ERROR_TIMEOUT);
    }
    return SetError(0);
}

// Takes what is there and, in blocking mode, waits for the rest. With 10 bytes asked and 4
// waiting, a non-blocking read succeeds with 4, while a blocking one waits for 6 more and at the
// limit returns ERROR_TIMEOUT with *read at 4.
long CSerial::Read(void* buffer, size_t length, uint32_t* read, uint32_t timeoutMs)
{
    if (read)
        *read = 0;
    if (!IsOpen())
        return SetError(ERROR_INVALID_HANDLE);
    if (!m_overlapped && timeoutMs != kInfinite)
        return SetError(ERROR_INVALID_FUNCTION);
    auto* bytes = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    const uint64_t start = platform::CurrentClock().TickCount64();
    while (done < length) {
        const ssize_t n = ::read(m_fd, bytes + done, length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            // Lets the next wait announce the remaining input, even if its amount happens to equal
            // the last report.
            m_readSinceReport = true;
            if (read)
                *read = static_cast<uint32_t>(done);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            // A line whose other end closed reads as an error: what came is kept.
            if (errno == EIO && done > 0)
                break;
            return SetError(LastErrno());
        }
        // Non-blocking reads return what is there.
        if (!m_blockingReads)
            break;
        const int timeout = PollTimeout(timeoutMs, start);
        pollfd entry{m_fd, POLLIN, 0};
        if (timeout == 0 || ::poll(&entry, 1, timeout) == 0)
            return SetError(ERROR_TIMEOUT);
    }
    return SetError(0);
}

int CSerial::CountRecvBuff()
{
    int waiting = 0;
    // A closed port or a failing query counts as empty, so 0 does not prove that the line is
    // healthy.
    if (!IsOpen() || ::ioctl(m_fd, FIONREAD, &waiting) != 0)
        return 0;
    return waiting;
}

long CSerial::Purge()
{
    if (!IsOpen())
        return SetError(ERROR_INVALID_HANDLE);
    // TCOFLUSH discards output that has not been transmitted yet; received bytes stay readable.
    return SetError(::tcflush(m_fd, TCOFLUSH) == 0 ? 0 : LastErrno());
}

long CSerial::Break()
{
    if (!IsOpen())
        return SetError(ERROR_INVALID_HANDLE);
    if (::ioctl(m_fd, TIOCSBRK) != 0)
        return SetError(LastErrno());
    // Blocks the caller for the whole length of the break, which must last a while for the other
    // end to recognise it.
    platform::CurrentClock().Sleep(kBreakMs);
    return SetError(::ioctl(m_fd, TIOCCBRK) == 0 ? 0 : LastErrno());
}

// Hands out the events of the last wait once; a second call gives none. Events taken out of the
// mask since that wait are filtered away.
CSerial::EEvent CSerial::GetEventType()
{
    const uint32_t events = m_lastEvent & m_eventMask;
    m_lastEvent = 0;
    return static_cast<EEvent>(events);
}

bool CSerial::LineCounters(serial_icounter_struct& counters) const
{
    return IsOpen() && ::ioctl(m_fd, TIOCGICOUNT, &counters) == 0;
}

// Turns the driver's running fault counters into error flags for GetError and events for
// WaitEventOr by comparing them with the previous sample. Several faults between two samples merge
// into one flag: a frame count going from 3 to 7 gives EErrorFrame once.
void CSerial::CollectLineChanges()
{
    serial_icounter_struct now{};
    if (!LineCounters(now))
        return;
    // Without an earlier sample there is nothing to compare, so the first one only sets the
    // baseline.
    if (m_haveCounters) {
        const serial_icounter_struct& was = m_seenCounters;
        uint32_t errors = 0;
        // Tests for a difference and not for growth, so a counter that wraps round is still
        // noticed.
        if (now.buf_overrun != was.buf_overrun)
            errors |= EErrorRxOver;
        if (now.overrun != was.overrun)
            errors |= EErrorOverrun;
        if (now.parity != was.parity)
            errors |= EErrorParity;
        if (now.frame != was.frame)
            errors |= EErrorFrame;
        // A break has an event of its own and is left out of the test below, so a break alone does
        // not raise EEventError.
        if (now.brk != was.brk) {
            errors |= EErrorBreak;
            m_pendingEvents |= EEventBreak;
        }
        if (errors & (EErrorRxOver | EErrorOverrun | EErrorParity | EErrorFrame))
            m_pendingEvents |= EEventError;
        // Added to what is already pending, so faults noticed during a wait are kept until
        // GetError asks for them.
        m_pendingErrors |= errors;
    }
    m_seenCounters = now;
    m_haveCounters = true;
}

CSerial::EError CSerial::GetError()
{
    if (!IsOpen()) {
        SetError(ERROR_INVALID_HANDLE);
        return EErrorNone;
    }
    // Samples first, so faults show up even if nobody is waiting for events. Reading clears the
    // errors, while the events raised with them stay pending for the next wait.
    CollectLineChanges();
    const uint32_t errors = m_pendingErrors;
    m_pendingErrors = 0;
    return static_cast<EError>(errors);
}

// Returns false both for a line that is off and for a status that cannot be read, as on a closed
// port or a device without modem lines.
bool CSerial::ModemStatus(int bit)
{
    int status = 0;
    if (!IsOpen() || ::ioctl(m_fd, TIOCMGET, &status) != 0)
        return false;
    return (status & bit) != 0;
}

bool CSerial::GetCTS() { return ModemStatus(TIOCM_CTS); }
bool CSerial::GetDSR() { return ModemStatus(TIOCM_DSR); }
bool CSerial::GetRing() { return ModemStatus(TIOCM_RNG); }
bool CSerial::GetRLSD() { return ModemStatus(TIOCM_CD); }

long CSerial::CancelCommIo()
{
    if (!IsOpen())
        return SetError(ERROR_INVALID_HANDLE);
    // The wait that is running returns success with no event. If none is running this has no
    // effect, since the next wait clears the signal when it starts.
    m_wake.Set();
    return SetError(0);
}
