#include "scriven/machine/ActionMemWrapAccess.h"

#include "tagpool/access/ActionMemWrap.h"

bool CActionMemWrapAccess::ReadMonitored(const CDeviceInfo& device, void* destination, int length)
{
    return CActionMemWrap::GetDevData(device, destination, uint16_t(length)) == DEV_STATUS_VALID;
}

bool CActionMemWrapAccess::ReadDirect(const CDeviceInfo& device, void* destination, bool forStep)
{
    uint8_t ok = 0;
    if (forStep)
        CActionMemWrap::GetDevDataUrgently(device, destination, &ok);
    else
        CActionMemWrap::GetDevDataUrgently(device, uint16_t(0), destination, &ok);
    return ok == 1;
}

bool CActionMemWrapAccess::Write(const CDeviceInfo& device, const void* source, int length)
{
    return CActionMemWrap::SetDevData(device, source, uint16_t(length), 1, 0);
}
