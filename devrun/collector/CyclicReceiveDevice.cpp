/*
 * Holds the description of one cyclic read and works out the offset that its index device adds;
 * buffers and lock stay the caller's.
 */
#include "devrun/collector/CyclicReceiveDevice.h"

void CCyclicReceiveDevice::Init(const CDevice& device, uint16_t count, void* buffer, uint8_t* status,
                                std::recursive_mutex* lock)
{
    m_Device = device;
    m_nCount = count;
    m_pBuffer = buffer;
    m_pStatus = status;
    m_pLock = lock;
}

void CCyclicReceiveDevice::SetOffsetDevInfo(const _tabSHAREDMEM_PARAM& index)
{
    m_Index = index;
    m_bUseIndex = 1;
}

uint16_t CCyclicReceiveDevice::GetOffset(PFN_GET_OFFSET_DEV_DATA reader)
{
    if (!m_bUseIndex || !reader)
        return 0;
    // Preset, so the offset is 0 if the reader stores nothing.
    uint16_t value = 0;
    reader(&m_Index, value);
    return value;
}
