#pragma once

#include "devrun/collector/CollectorCallbacks.h"
#include "include/DeviceInfo.h"

#include <cstdint>
#include <mutex>

// A run of words copied every scan into a caller's buffer, optionally at an
// address moved by the value of an index device.
class CCyclicReceiveDevice {
public:
    CCyclicReceiveDevice() = default;
    virtual ~CCyclicReceiveDevice() = default;

    void Init(const CDevice& device, uint16_t count, void* buffer, uint8_t* status, std::recursive_mutex* lock);

    const CDevice& GetDevice() const { return m_Device; }
    uint16_t GetDeviceCount() const { return m_nCount; }
    void* GetBuffer() const { return m_pBuffer; }
    uint8_t* GetStatus() const { return m_pStatus; }
    std::recursive_mutex* GetCSLock() const { return m_pLock; }

    // The index device whose value moves the address; sets use-index.
    void SetOffsetDevInfo(const _tabSHAREDMEM_PARAM& index);
    int UseOffsetDevice() const { return m_bUseIndex; }
    void SetExCall(int on) { m_bExCall = on; }
    int IsExCall() const { return m_bExCall; }
    // Tells this record from a later one made at the same address.
    void SetSerial(uint64_t serial) { m_nSerial = serial; }
    uint64_t GetSerial() const { return m_nSerial; }
    // The index value through reader (0 without use-index or reader); the
    // reader's status is not looked at.
    uint16_t GetOffset(PFN_GET_OFFSET_DEV_DATA reader);

private:
    CDevice m_Device;
    uint16_t m_nCount = 0;
    void* m_pBuffer = nullptr;
    uint8_t* m_pStatus = nullptr;
    std::recursive_mutex* m_pLock = nullptr;
    _tabSHAREDMEM_PARAM m_Index;
    int m_bUseIndex = 0;
    int m_bExCall = 0;
    uint64_t m_nSerial = 0;
};
