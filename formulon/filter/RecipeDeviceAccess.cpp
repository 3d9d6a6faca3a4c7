#include "formulon/filter/RecipeDeviceAccess.h"

#include "tagpool/access/ActionMemWrap.h"
#include "tagpool/memory/SharedMemory.h"
#include "tagpool/special/SpecialDevManager.h"

#include <algorithm>
#include <atomic>

namespace {

class DeviceMemoryAccess final : public CRecipeDeviceAccess {
public:
    bool ReadMonitored(const CDeviceInfo& device, void* destination, int length) override
    {
        CSharedMemory* shared = CSharedMemory::GetInstance();
        return shared && shared->GetGlobalDevData(device, destination, length) == DEV_STATUS_VALID;
    }
    bool ReadSystemWord(uint32_t address, uint16_t& value) override
    {
        return CSpecialDevManager::sReadHSDevice(address, &value, 2, true);
    }
    bool TakeSystemWord(uint32_t address, uint16_t& value) override
    {
        return CSpecialDevManager::sTakeHSWord(address, value);
    }
    bool Write(const CDeviceInfo& device, const void* source, uint16_t length) override
    {
        const bool bit = device.m_Device.m_nAccessType == DEV_TYPE_BIT;
        return CActionMemWrap::SetDevData(device, source, length, 1, bit ? 1 : 0);
    }
    bool ReadBulk(const CDeviceInfo& device, uint32_t count, void* destination, uint8_t* status) override
    {
        // The device memory reads the values in one piece and answers with
        // one status: it is each value's status.
        uint8_t whole = DEV_STATUS_NONE;
        const bool read = CActionMemWrap::GetDevDataBulkUrgently(device, count, destination, &whole);
        if (status)
            std::fill_n(status, count, read ? whole : std::max<uint8_t>(whole, DEV_STATUS_ERROR));
        return read;
    }
    bool WriteBulk(const CDeviceInfo& device, uint16_t count, const void* source, uint16_t size) override
    {
        return CActionMemWrap::SetDevBulkData(device, 0, count, source, size);
    }
};

DeviceMemoryAccess g_deviceMemory;
std::atomic<CRecipeDeviceAccess*> g_installed{nullptr};

}  // namespace

CRecipeDeviceAccess& CRecipeDeviceAccess::Current()
{
    CRecipeDeviceAccess* installed = g_installed.load();
    return installed ? *installed : g_deviceMemory;
}

void CRecipeDeviceAccess::Install(CRecipeDeviceAccess* access)
{
    g_installed.store(access);
}
