#pragma once

#include "linkwell/transport/PollEvent.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <linux/serial.h>

struct termios;

// One serial port over termios. Every operation returns a Win32 error code
// (0 = success, through the platform's one errno mapping) and keeps it as the
// object's last error; a closed port gives ERROR_INVALID_HANDLE.
//
// Names: "COMn" (also "\\.\COMn") stands for the device that the COM pattern
// makes of n (by default /dev/ttyS<n-1>); any other name is a device path.
// The port is opened for exclusive use (an advisory lock that a second opener
// finds taken, reported as ERROR_ACCESS_DENIED like a port in use).
//
// The device-control block maps onto termios as follows: the baud rate to the
// line speed; data bits to CSIZE; parity to PARENB, PARODD and CMSPAR (mark
// and space), parity checking to INPCK; one and a half stop bits to two
// (CSTOPB), as a UART does; XON/XOFF out and in to IXON and IXOFF; CTS output
// flow control with RTS handshaking to CRTSCTS. The line is always raw (the
// binary mode of a COM port). What termios has no field for (DTR and RTS
// control modes, DSR flow control and sensitivity, the event character) is
// kept with the port and reset by Open and Setup; DTR and RTS "enable" raise
// the lines and "disable" drops them where the driver has modem lines.
//
// Events (EV_ bits): a received character from the descriptor's readiness,
// reported again only when more bytes arrive or after a read; break and
// line-status error from the driver's line counters (TIOCGICOUNT, on drivers
// that keep them). Line errors (CE_ bits) come from the same counters:
// overrun, parity, framing, break and input-buffer overrun. The modem-status
// lines come from TIOCMGET.
//
// "Overlapped" I/O is I/O with a time-out here: a port opened without it
// refuses finite time-outs with ERROR_INVALID_FUNCTION, as a synchronous
// Win32 handle would; with it, a transfer or wait that does not end in time
// gives ERROR_TIMEOUT.
class CSerial {
public:
    enum EBaudrate : long {
        EBaudUnknown = -1,
        EBaud110 = 110, EBaud300 = 300, EBaud600 = 600, EBaud1200 = 1200, EBaud2400 = 2400,
        EBaud4800 = 4800, EBaud9600 = 9600, EBaud14400 = 14400, EBaud19200 = 19200,
        EBaud38400 = 38400, EBaud56000 = 56000, EBaud57600 = 57600, EBaud115200 = 115200,
        EBaud128000 = 128000, EBaud256000 = 256000,
    };
    enum EDataBits : int { EDataUnknown = -1, EData5 = 5, EData6 = 6, EData7 = 7, EData8 = 8 };
    enum EParity : int { EParUnknown = -1, EParNone = 0, EParOdd = 1, EParEven = 2, EParMark = 3, EParSpace = 4 };
    enum EStopBits : int { EStopUnknown = -1, EStop1 = 0, EStop1_5 = 1, EStop2 = 2 };
    enum EHandshake : int { EHandshakeUnknown = -1, EHandshakeOff = 0, EHandshakeHardware = 1, EHandshakeSoftware = 2 };
    enum EReadTimeout : int { EReadTimeoutUnknown = -1, EReadTimeoutNonblocking = 0, EReadTimeoutBlocking = 1 };
    enum EEvent : uint32_t {
        EEventNone = 0,
        EEventRecv = 0x0001,   // EV_RXCHAR
        EEventRcvEv = 0x0002,  // EV_RXFLAG
        EEventSend = 0x0004,   // EV_TXEMPTY
        EEventCTS = 0x0008,
        EEventDSR = 0x0010,
        EEventRLSD = 0x0020,
        EEventBreak = 0x0040,
        EEventError = 0x0080,
        EEventRing = 0x0100,
    };
    enum EError : uint32_t {
        EErrorNone = 0,
        EErrorRxOver = 0x0001,   // CE_RXOVER
        EErrorOverrun = 0x0002,  // CE_OVERRUN
        EErrorParity = 0x0004,   // CE_RXPARITY
        EErrorFrame = 0x0008,    // CE_FRAME
        EErrorBreak = 0x0010,    // CE_BREAK
        EErrorTxFull = 0x0100,   // CE_TXFULL
        EErrorIOE = 0x0400,      // CE_IOE
        EErrorMode = 0x8000,     // CE_MODE
    };
    enum EPort : int { EPortUnknownError = -1, EPortAvailable = 0, EPortNotAvailable = 1, EPortInUse = 2 };

    static constexpr uint32_t kInfinite = 0xFFFFFFFFu;
    // The events Open selects: a received character, a break, a line error.
    static constexpr uint32_t kDefaultEventMask = EEventRecv | EEventBreak | EEventError;
    // The speed Open leaves the port at, whatever the device had.
    static constexpr long kOpenBaudrate = EBaud115200;

    CSerial();
    virtual ~CSerial();
    CSerial(const CSerial&) = delete;
    CSerial& operator=(const CSerial&) = delete;

    // The device a "COMn" name opens: the pattern's %1 becomes n - 1.
    // Default "/dev/ttyS%1".
    static void SetComDevicePattern(const QString& pattern);
    static QString DevicePath(const QString& device);

    // Whether the device could be opened now: EPort.
    static EPort CheckPort(const QString& device);

    virtual long Open(const QString& device, uint32_t inQueue = 0, uint32_t outQueue = 0, bool overlapped = false);
    // Opens the remembered port again with overlapped I/O; non-zero on success.
    virtual int Open();
    virtual long Close();

    virtual long Setup(EBaudrate baudrate = EBaud9600, EDataBits dataBits = EData8, EParity parity = EParNone,
                       EStopBits stopBits = EStop1);
    virtual long SetEventChar(uint8_t character, bool adjustMask = true);
    virtual long SetMask(uint32_t mask = kDefaultEventMask);
    // Waits for an event of the mask; a new mask ends the wait with no event.
    virtual long WaitEvent(uint32_t timeoutMs = kInfinite);
    virtual long SetupHandshaking(EHandshake handshake);
    virtual long SetupReadTimeouts(EReadTimeout readTimeout);

    virtual EBaudrate GetBaudrate();
    virtual EDataBits GetDataBits();
    virtual EParity GetParity();
    virtual EStopBits GetStopBits();
    virtual EHandshake GetHandshaking();
    virtual uint32_t GetEventMask() const;
    virtual uint8_t GetEventChar();

    // The count pointers may be null.
    virtual long Write(const void* data, size_t length, uint32_t* written = nullptr, uint32_t timeoutMs = kInfinite);
    virtual long Read(void* buffer, size_t length, uint32_t* read = nullptr, uint32_t timeoutMs = kInfinite);
    // Bytes in the driver's input queue; 0 when closed or when asking failed.
    virtual int CountRecvBuff();

    // Both clear the driver's output queue only.
    long Purge();
    long Flush() { return Purge(); }
    long Break();

    // The last event's bits within the mask; clears the last event.
    EEvent GetEventType();
    // The line errors since the last look (clearing them); 0 on failure.
    EError GetError();
    bool GetCTS();
    bool GetDSR();
    bool GetRing();
    bool GetRLSD();

    int GetCommHandle() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    long GetLastError() const { return m_lastError.load(std::memory_order_relaxed); }
    QString GetPortName() const { return m_portName; }
    // Ends a wait in progress.
    long CancelCommIo();
    long CheckRequirements(bool overlapped, uint32_t timeoutMs) const
    {
        static_cast<void>(overlapped);
        static_cast<void>(timeoutMs);
        return 0;
    }

protected:
    long SetError(long code)
    {
        m_lastError.store(code, std::memory_order_relaxed);
        return code;
    }
    // WaitEvent that also ends (stopped = true) when stopFd becomes readable.
    long WaitEventOr(uint32_t timeoutMs, int stopFd, bool& stopped);

private:
    // The line's termios settings; false (the error kept) when closed or
    // when they cannot be read.
    bool CurrentSettings(termios& t);
    // Line counters of the driver; false where it keeps none.
    bool LineCounters(serial_icounter_struct& counters) const;
    // The line errors and events the counters moved by since the last look.
    void CollectLineChanges();
    long ApplyModemLines();
    bool ModemStatus(int bit);

    // Set by every call: the listener thread's waits and the caller's reads
    // and writes on the same line set it at the same time.
    std::atomic<long> m_lastError{0};
    int m_fd = -1;
    uint32_t m_lastEvent = 0;
    uint32_t m_eventMask = 0;
    bool m_overlapped = false;
    QString m_portName = QStringLiteral("COM1");

    // The parts of the control block termios has no field for.
    enum LineControl { kDisable, kEnable, kHandshake };
    LineControl m_dtrControl = kEnable;
    LineControl m_rtsControl = kEnable;
    bool m_outxDsrFlow = false;
    bool m_dsrSensitivity = false;
    uint8_t m_eventChar = 0;
    bool m_blockingReads = false;

    // Ends a pending wait: a new mask, CancelCommIo.
    linkwell::PollEvent m_wake;
    // The input bytes last reported as an event, and whether a read took
    // bytes since, so that bytes nobody reads are reported once.
    int m_reportedInput = 0;
    bool m_readSinceReport = true;
    serial_icounter_struct m_seenCounters{};
    bool m_haveCounters = false;
    uint32_t m_pendingErrors = 0;
    uint32_t m_pendingEvents = 0;
};
