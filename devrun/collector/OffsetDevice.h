#pragma once

#include "devrun/collector/CollectorCallbacks.h"
#include "include/DeviceInfo.h"

#include <mutex>

// One indexed device as device memory hands it over: the base device, where
// its index device's value lives and the lock that guards the destination.
// Held in memory only, so its pointers are whole pointers.
struct _tagOFFSETDEV {
    CDevice device;
    _tabSHAREDMEM_PARAM index;
    std::recursive_mutex* lock = nullptr;
};

static_assert(sizeof(_tagOFFSETDEV) == sizeof(CDevice) + 4 * sizeof(void*), "_tagOFFSETDEV holds whole pointers");

// An indexed device: read every scan at its base address plus the current
// value of its index device, delivered to its destination.
class COffsetDevice {
public:
    COffsetDevice() = default;
    virtual ~COffsetDevice() = default;

    void Init(const CDevice& device, const _tabSHAREDMEM_PARAM& index, const _tabSHAREDMEM_PARAM& destination,
              std::recursive_mutex* lock);

    const CDevice& GetDevice() const { return m_Device; }
    const _tabSHAREDMEM_PARAM& GetOffsetDevMemInfo() const { return m_Index; }
    const _tabSHAREDMEM_PARAM& GetDstDevMemInfo() const { return m_Destination; }
    _tabSHAREDMEM_PARAM& GetDstDevMemInfo() { return m_Destination; }
    std::recursive_mutex* GetCriticSec() const { return m_pLock; }

private:
    CDevice m_Device;
    _tabSHAREDMEM_PARAM m_Index;
    _tabSHAREDMEM_PARAM m_Destination;
    std::recursive_mutex* m_pLock = nullptr;
};
