/*
 * Records an indexed device's base, index location, destination and lock, without owning the lock.
 */
#include "devrun/collector/OffsetDevice.h"

void COffsetDevice::Init(const CDevice& device, const _tabSHAREDMEM_PARAM& index,
                         const _tabSHAREDMEM_PARAM& destination, std::recursive_mutex* lock)
{
    m_Device = device;
    m_Index = index;
    m_Destination = destination;
    m_pLock = lock;
}
