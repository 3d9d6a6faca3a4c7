#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

// A driver's port handle: the open file descriptor, or kNoCommHandle.
using CommHandle = int;
inline constexpr CommHandle kNoCommHandle = -1;

// Called with a request that arrived on a driver serving another device: the
// driver's parent (connection index), the driver's lock (so that the receiver
// can serialise with the driver), the bytes, and where the answer goes.
using DataReceivedFunc = void (*)(int parentId, std::recursive_mutex* lock, uint8_t* data, int length,
                                  uint8_t* answer, int& answerLength);
// Writes the panel's system devices: internal address, source, byte count,
// word access.
using Write2HSDeviceFunc = void (*)(uint32_t address, void* data, uint32_t byteCount, bool word);

// The byte-level transport a collector talks through. Serial and USB (and any
// later transport) share this one interface, so everything above it is the same
// whatever the line is.
class CCommDriver {
public:
    CCommDriver() = default;
    virtual ~CCommDriver() = default;
    CCommDriver(const CCommDriver&) = delete;
    CCommDriver& operator=(const CCommDriver&) = delete;

    // Non-zero when the driver is open afterwards.
    virtual int Open() = 0;
    virtual int Close() = 0;
    virtual uint32_t ReceiveInfinite(uint8_t* buffer, uint32_t size);
    // Bytes read, 0 when nothing is there, -1 on a line error.
    virtual int Receive(uint8_t* buffer, uint32_t size) = 0;
    // Bytes written, -1 on error.
    virtual int Send(uint8_t* data, uint32_t length) = 0;
    virtual CommHandle GetSerialHandle() const;
    virtual uint32_t GetBaudRate() const;
    virtual void SetBaudRate(uint32_t baud);
    virtual uint32_t GetPreRcvDataCount() const;
    virtual uint32_t GetDstIPAddress() const;
    virtual uint16_t GetDstPortNum() const;
    virtual uint16_t GetSrcPortNum() const;
    virtual int IsOpened() const;
    virtual void SetTimeout(uint32_t ms);

    void SetParentID(int parentId) { m_nParentID = parentId; }
    void SetMaxClientCount(uint8_t count);
    void SetDataReceivedFunc(DataReceivedFunc func) { m_pfnDataReceived = func; }
    void SetWrite2HSDeviceFunc(Write2HSDeviceFunc func) { m_pfnWrite2HSDevice = func; }
    void SetSlaveMode(int slave) { m_nSlaveMode = slave; }
    void SetOnlyOneClient(int only) { m_nOnlyOneClient = only; }

    // What the collector handed over, read back.
    int GetParentID() const { return m_nParentID; }
    uint32_t GetTimeout() const { return m_nTimeout; }
    uint8_t GetMaxClientCount() const { return m_nMaxClientCount; }
    int GetSlaveMode() const { return m_nSlaveMode; }
    int GetOnlyOneClient() const { return m_nOnlyOneClient; }

protected:
    // Writes a system device with word access when a writer is installed.
    void SetHMISpecialDevice(uint32_t address, void* data, uint32_t byteCount);
    // Hands a received request to the data-received function, when installed.
    void OnReceivedData(uint8_t* data, int length, uint8_t* answer, int& answerLength);

    // Several threads ask whether the driver is open while the scan thread
    // opens and closes it.
    std::atomic<int> m_bOpened{0};
    // Kept for the collector; no driver here uses it.
    uint32_t m_nTimeout = 0;
    std::recursive_mutex m_Lock;
    int m_nParentID = 0;
    uint8_t m_nMaxClientCount = 0;
    DataReceivedFunc m_pfnDataReceived = nullptr;
    Write2HSDeviceFunc m_pfnWrite2HSDevice = nullptr;
    int m_nSlaveMode = 0;
    int m_nOnlyOneClient = 0;
};
