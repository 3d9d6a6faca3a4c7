#pragma once

#include "wireport/CommDriver.h"
#include "wireport/DCB.h"

#include <QString>

#include <cstdint>

#include <termios.h>

// A COM port over termios. The panel numbers its ports COM1, COM2, ...; which
// device node a number stands for on this machine is set by one process-wide
// template (see SetDevicePathTemplate).
class CSerialDriver : public CCommDriver {
public:
    // Line error bits, as the panel reports them in its system devices.
    static constexpr uint32_t kErrorRxOver = 0x0001;
    static constexpr uint32_t kErrorOverrun = 0x0002;
    static constexpr uint32_t kErrorParity = 0x0004;
    static constexpr uint32_t kErrorFrame = 0x0008;
    static constexpr uint32_t kErrorBreak = 0x0010;

    // Error statistics in the system devices: four words for COM2, four for
    // every other port (send count, last send mask, receive count, last
    // receive mask).
    static constexpr uint32_t kPort2ErrorWords = 0x2000078;
    static constexpr uint32_t kOtherPortErrorWords = 0x200007C;

    CSerialDriver(uint8_t port, const DCB& dcb);
    ~CSerialDriver() override;

    int Open() override;
    int Close() override;
    int Receive(uint8_t* buffer, uint32_t size) override;
    int Send(uint8_t* data, uint32_t length) override;
    CommHandle GetSerialHandle() const override;
    uint32_t GetBaudRate() const override;
    void SetBaudRate(uint32_t baud) override;
    uint32_t GetPreRcvDataCount() const override;

    uint8_t GetPort() const { return m_nComPort; }
    const DCB& GetDCB() const { return m_DCB; }

    // The device node of COM<port>. In the template "{n}" stands for the port
    // number and "{n-1}" for the number less one; the default,
    // "/dev/ttyS{n-1}", maps COM1 to /dev/ttyS0 as the PC's own serial ports
    // are numbered. USB adapters would use "/dev/ttyUSB{n-1}". Port 0 names no
    // device (an empty path).
    static QString DevicePath(uint8_t port);
    static void SetDevicePathTemplate(const QString& pathTemplate);
    static QString DevicePathTemplate();
    static void ResetForTesting();

    // The terminal settings of a line: rate, byte size, parity (checked on
    // input) and stop bits from the control block, raw binary transfer, no
    // flow control, reads that return at once. False for settings a line
    // cannot take (a rate termios does not name, a byte size outside 5 to 8,
    // mark or space parity, 1.5 stop bits).
    static bool LineSettingsToTermios(const DCB& dcb, termios& tio);

protected:
    // Reads and clears the line's error state: the error bits raised since the
    // last call and the bytes waiting in the input queue. False when the port
    // cannot be asked.
    virtual bool ClearLineErrors(uint32_t* errors, uint32_t* inQueue);

private:
    bool ApplyLineSettings();
    void Purge();
    void CloseHandle();
    // Writes a send (receive) error count and mask to the port's system words.
    void ReportLineError(bool receiving, uint32_t count, uint32_t mask);
    // Takes the kernel's line error counters as the baseline.
    void TakeCounterBaseline();

    DCB m_DCB;
    uint8_t m_nComPort = 0;
    CommHandle m_hComm = kNoCommHandle;
    uint32_t m_nPreRcvCount = 0;
    uint32_t m_nSendErrors = 0;
    uint32_t m_nRcvErrors = 0;
    // Line error counters of the kernel at the last look, to report what rose.
    struct LineCounters {
        int frame = 0, overrun = 0, parity = 0, brk = 0, bufOverrun = 0;
    } m_LastCounters;
};
