/*
 * Routes device reads and writes either to the panel's device memory or to a store installed in
 * its place. Callers fetch the object in force through Current and use its virtual methods. The
 * default implementation keeps no state: it forwards monitored reads, registration checks and
 * names to CSharedMemory, and the remaining calls to CActionMemWrap. The shared pointer g_current
 * is atomic, so it can be switched while other threads call Current.
 */
#include "timekeep/devices/TimekeepDevices.h"

#include "tagpool/access/ActionMemWrap.h"
#include "tagpool/memory/SharedMemory.h"

#include <atomic>

namespace {

class MemoryDevices : public CTimekeepDevices {
public:
    uint8_t ReadMonitored(const CDeviceInfo& device, void* destination, uint16_t length) override
    {
        CSharedMemory* shared = CSharedMemory::GetInstance();
        // Without shared memory the destination stays untouched and the status is DEV_STATUS_NONE,
        // so callers must check the status before using the value.
        return shared ? shared->GetGlobalDevData(device, destination, length) : DEV_STATUS_NONE;
    }
    uint8_t ReadScreen(const CDeviceInfo& device, void* destination, uint16_t length) override
    {
        return CActionMemWrap::GetDevData(device, destination, length);
    }
    bool IsRegistered(const CDeviceInfo& device) override
    {
        CSharedMemory* shared = CSharedMemory::GetInstance();
        return shared && shared->LookupGlobalOrScreenDevice(device);
    }
    void ReadGroup(std::vector<CDeviceInfo>& devices, std::vector<void*>& values,
                   std::vector<uint8_t*>& statuses) override
    {
        CActionMemWrap::GetDevDatas(devices, values, statuses);
    }
    bool ReadBlock(const CDeviceInfo& device, uint32_t count, void* destination, uint8_t* status,
                   int option) override
    {
        return CActionMemWrap::GetDevDataBulkUrgently(device, count, destination, status, option);
    }
    bool Write(const CDeviceInfo& device, const void* source, uint16_t length,
               bool bitWrite) override
    {
        // The fixed 1 is the store flag behind the interface's promise that the bytes are stored
        // at once.
        return CActionMemWrap::SetDevData(device, source, length, 1, bitWrite ? 1 : 0);
    }
    bool WriteBlock(const CDeviceInfo& device, uint16_t count, const void* source,
                    uint16_t length) override
    {
        return CActionMemWrap::SetDevBulkData(device, 0, count, source, length);
    }
    int Name(const CDeviceInfo& device, char16_t* text, unsigned int bytes) override
    {
        CSharedMemory* shared = CSharedMemory::GetInstance();
        return shared ? shared->GetDeviceString(device, text, bytes) : 0;
    }
};

MemoryDevices g_memory;
// Null stands for g_memory.
std::atomic<CTimekeepDevices*> g_current{nullptr};

}  // namespace

CTimekeepDevices& CTimekeepDevices::Current()
{
    CTimekeepDevices* devices = g_current.load();
    return devices ? *devices : g_memory;
}

// Ownership is not taken: the installed object must outlive its use, including by callers still
// holding a reference from an earlier Current.
void CTimekeepDevices::SetCurrent(CTimekeepDevices* devices) { g_current.store(devices); }
