/*
 * Holds the routing steps shared by the access wrappers: deciding whether the PC's screen manager
 * takes a write, moving an address, and running an access on a connection's collector.
 * WithCollector starts from CollectorOf, so a missing acquisition or an unbound connection is
 * refused before any token is asked for.
 */
#include "tagpool/access/DeviceRoute.h"

#include "devrun/collector/DataCollector.h"
#include "kernit/project/FvrScreenMgr.h"
#include "kernit/system/CommUtility.h"
#include "tagpool/acquisition/DeviceAcq.h"

#include <algorithm>
#include <cstring>

namespace tagpool::route {

bool IsPcScreenDevice(const CDeviceInfo& device)
{
    const CFvrScreenMgr* screens = CFvrScreenMgr::GetInstance();
    return screens && (!screens->IsScreenSyncMode() || !screens->HasCtrlRight()) &&
           screens->IsScreenDevice(device, 0);
}

bool WriteScreenDevice(const CDeviceInfo& device, uint16_t offset, const void* source, int length)
{
    CFvrScreenMgr* screens = CFvrScreenMgr::GetInstance();
    if (!screens || !source || length < 1)
        return false;
    uint16_t word = 0;
    // Only the first two bytes count: a one-byte source leaves the other byte of the word zero,
    // and bytes past the second are dropped.
    std::memcpy(&word, source, size_t(std::min(length, 2)));
    return screens->SetScreenDeviceValue(device, offset, word);
}

CDeviceInfo MovedBy(CDeviceInfo device, uint32_t offset)
{
    uint32_t& address = device.m_Device.m_nAddress;
    // The sum wraps inside the low 24 bits: 0x05FFFFFF moved by 2 becomes 0x05000001.
    address = (address & 0xFF000000u) | ((address + offset) & 0x00FFFFFFu);
    device.m_Device.m_nKey = 0;
    return device;
}

void WaitDataReady(uint32_t ms)
{
    if (CCommUtility* util = CCommUtility::GetInstance())
        util->GetEventHandle()->Wait(ms);
}

CDataCollector* CollectorOf(const CDeviceInfo& device)
{
    CDeviceAcq* acq = CDeviceAcq::GetInstance();
    const uint8_t connection = device.m_Device.m_nConnection;
    if (!acq || connection >= DEV_MAX_CONNECTIONS)
        return nullptr;
    return acq->GetDataCollectorObj(connection);
}

bool WithCollector(const CDeviceInfo& device, bool token, uint32_t waitMs,
                   const std::function<void(CDeviceAcq& acq, CDataCollector& collector)>& access)
{
    CDataCollector* collector = CollectorOf(device);
    if (!collector)
        return false;
    // Stays 0 unless N1Lock sets it, so the token is given back only if this call holds it.
    int held = 0;
    if (token && !collector->N1Lock(held))
        return false;
    if (waitMs)
        WaitDataReady(waitMs);
    access(*CDeviceAcq::GetInstance(), *collector);
    if (held)
        collector->N1Unlock();
    return true;
}

}  // namespace tagpool::route
