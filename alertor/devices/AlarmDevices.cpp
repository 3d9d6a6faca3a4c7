/*
 * Routes the alarm engine's device reads, writes and registrations through one replaceable object.
 * Callers reach it with Current, which yields the object last given to SetCurrent or, when that is
 * null, a file-local one that forwards to the device memory wrappers. The static helpers look
 * Current up on each call, so a swap takes effect at the next read or write. SetCurrent stores the
 * bare pointer, so its owner must keep the object alive while it is in force.
 */
#include "alertor/devices/AlarmDevices.h"

#include "tagpool/access/ActionMemWrap.h"
#include "tagpool/memory/SharedMemory.h"
#include "tagpool/special/SpecialDevManager.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

class MemoryDevices : public CAlarmDevices {
public:
    uint8_t Read(const CDeviceInfo& device, void* destination, uint16_t length) override
    {
        return CActionMemWrap::GetGlobalDevData(device, destination, length);
    }
    uint8_t ReadDirect(const CDeviceInfo& device, void* destination, uint16_t length) override
    {
        return CActionMemWrap::GetDirectDevData(device, destination, length);
    }
    bool ReadUrgently(const CDeviceInfo& device, void* destination) override
    {
        uint8_t ok = 0;
        // The call must succeed and the status byte must be non-zero; ok starts at 0, so a status
        // left untouched counts as unread.
        return CActionMemWrap::GetDevDataUrgently(device, destination, &ok) && ok;
    }
    bool Write(const CDeviceInfo& device, const void* source, uint16_t length) override
    {
        return CActionMemWrap::SetDevData(device, source, length, 1, 0);
    }
    bool WriteSystemBit(uint32_t address, bool on) override
    {
        const uint8_t value = on ? 1 : 0;
        return CSpecialDevManager::sWrite2HSDevice(address, &value, 1, false);
    }
    void Register(std::vector<CDeviceInfo>& devices) override
    {
        if (CSharedMemory* memory = CSharedMemory::GetInstance())
            memory->InsertGlobalDevices(devices);
    }
};

MemoryDevices g_memory;
std::atomic<CAlarmDevices*> g_current{nullptr};

}  // namespace

CAlarmDevices& CAlarmDevices::Current()
{
    CAlarmDevices* devices = g_current.load();
    return devices ? *devices : g_memory;
}

void CAlarmDevices::SetCurrent(CAlarmDevices* devices) { g_current.store(devices); }

uint8_t CAlarmDevices::ReadMonitored(CDeviceInfo device, void* destination, uint16_t length)
{
    return Current().Read(device, destination, length);
}

uint8_t CAlarmDevices::ReadAtOnce(CDeviceInfo device, void* destination, uint16_t length)
{
    return Current().ReadDirect(device, destination, length);
}

bool CAlarmDevices::WriteValue(const CDeviceInfo* device, uint32_t value, uint16_t length)
{
    if (!device)
        return false;
    // A device wider than the value gets it zero-extended.
    std::vector<uint8_t> bytes(std::max<size_t>(length, sizeof value), 0);
    // The buffer holds at least 4 bytes, so this copy fits even when length is 1 or 2; Write then
    // takes just the first length bytes.
    std::memcpy(bytes.data(), &value, sizeof value);
    return Current().Write(*device, bytes.data(), length);
}
