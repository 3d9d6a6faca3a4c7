#include "diarist/exec/LoggingDeviceAccess.h"

#include "tagpool/access/ActionMemWrap.h"
#include "tagpool/special/SpecialDevManager.h"

#include <atomic>

namespace {

// The engine's device access through the device-memory wrappers, as the
// running project uses it.
class CActionMemWrapLoggingAccess final : public CLoggingDeviceAccess {
public:
    bool ReadMonitored(const CDeviceInfo& device, void* destination, int length) override
    {
        return CActionMemWrap::GetGlobalDevData(device, destination, uint16_t(length)) == DEV_STATUS_VALID;
    }

    bool ReadNow(const CDeviceInfo& device, void* destination) override
    {
        uint8_t ok = 0;
        CActionMemWrap::GetDevDataUrgently(device, uint16_t(0), destination, &ok);
        return ok == 1;
    }

    // The block read tells only whether the whole block came; when it did
    // not, each unit is asked alone, so the units that can be read are kept.
    void ReadUnits(const CDeviceInfo& first, unsigned count, uint8_t* values, uint8_t* statuses) override
    {
        uint8_t status = DEV_STATUS_NONE;
        CActionMemWrap::GetDevDataBulkUrgently(first, count, values, &status);
        const unsigned size = first.m_Device.m_nSize;
        for (unsigned k = 0; k < count; ++k) {
            if (status == DEV_STATUS_VALID) {
                statuses[k] = DEV_STATUS_VALID;
                continue;
            }
            uint8_t ok = 0;
            CActionMemWrap::GetDevDataUrgently(first, uint16_t(k), values + size_t(k) * size, &ok);
            statuses[k] = ok == 1 ? DEV_STATUS_VALID : DEV_STATUS_ERROR;
        }
    }

    bool Write(const CDeviceInfo& device, const void* source, int length) override
    {
        return CActionMemWrap::SetDevData(device, source, uint16_t(length), 1, 0);
    }

    void WriteSystemWord(uint32_t address, const void* source, uint32_t size, bool word) override
    {
        CSpecialDevManager::sWrite2HSDevice(address, source, int(size), word);
    }
};

CActionMemWrapLoggingAccess g_wrappers;
std::atomic<CLoggingDeviceAccess*> g_installed{nullptr};

}  // namespace

CLoggingDeviceAccess& CLoggingDeviceAccess::Current()
{
    CLoggingDeviceAccess* installed = g_installed.load();
    return installed ? *installed : g_wrappers;
}

void CLoggingDeviceAccess::Install(CLoggingDeviceAccess* access)
{
    g_installed.store(access);
}
