/*
 * Forwards the script machine's device reads and writes to the static device-memory wrappers and
 * reduces their differing results to one bool. Some wrappers give a status that must equal
 * DEV_STATUS_VALID, some fill an ok byte that must be 1, and the writes already return a bool. The
 * ok bytes start at 0, so a wrapper that leaves one untouched counts as a failed read.
 */
#include "scriven/machine/ActionMemWrapAccess.h"

#include "tagpool/access/ActionMemWrap.h"
#include "tagpool/access/DeviceRoute.h"
#include "tagpool/memory/InternalMemory.h"
#include "tagpool/memory/InternalMemoryCollectorBase.h"

bool CActionMemWrapAccess::ReadMonitored(const CDeviceInfo& device, void* destination, int length)
{
    // The wrapper takes a 16-bit length, so the caller's must lie in 0 to 65535; 65536 would
    // arrive as 0.
    return CActionMemWrap::GetDevData(device, destination, uint16_t(length)) == DEV_STATUS_VALID;
}

bool CActionMemWrapAccess::ReadDirect(const CDeviceInfo& device, void* destination, bool forStep)
{
    uint8_t ok = 0;
    // The form without an offset is the one that waits for the link; a value read passes offset 0
    // to pick the form that does not.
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

bool CActionMemWrapAccess::ReadResolvedMonitored(const CResolvedDevice& device, void* destination)
{
    return CActionMemWrap::GetResolvedDevData(device, destination) == DEV_STATUS_VALID;
}

// A step's read waits for the link as the plain form does; a value read does not.
bool CActionMemWrapAccess::ReadResolvedDirect(const CResolvedDevice& device, void* destination,
                                              bool forStep)
{
    uint8_t ok = 0;
    CActionMemWrap::GetResolvedDevDataUrgently(device, forStep, destination, &ok);
    return ok == 1;
}

bool CActionMemWrapAccess::WriteResolved(const CResolvedDevice& device, const void* source)
{
    return CActionMemWrap::SetResolvedDevData(device, source, 1, 0);
}

bool CActionMemWrapAccess::MayWait(const CResolvedDevice& device)
{
    return !CActionMemWrap::ReachesOnlyLocalMemory(device);
}

bool CActionMemWrapAccess::WriteScreen(const CResolvedDevice& device, const void* source,
                                       CInternalMemory::Hold* hold)
{
    // The caller's hold is given up before the screen write, so it is not kept across it; after
    // this call the caller must not count on still having it.
    if (hold)
        hold->Release();
    return tagpool::route::WriteScreenDevice(device.info, 0, source, device.length);
}

bool CActionMemWrapAccess::ReadBlock(const CDeviceInfo& device, uint16_t offset, uint16_t count,
                                     void* destination, uint16_t)
{
    uint8_t status = DEV_STATUS_NONE;
    if (offset == 0)
        CActionMemWrap::GetDevDataBulkUrgently(device, count, destination, &status);
    else
        CActionMemWrap::GetOffsetDevDataBulkUrgently(device, offset, count, destination, &status);
    return status == DEV_STATUS_VALID;
}

// The wrappers take the length of one value: the internal memory steps
// through the source by it.
bool CActionMemWrapAccess::WriteBlock(const CDeviceInfo& device, uint16_t offset, uint16_t count,
                                      const void* source, uint16_t unit)
{
    return CActionMemWrap::SetDevBulkData(device, offset, count, source, unit);
}

bool CActionMemWrapAccess::WriteAt(const CDeviceInfo& device, uint16_t offset, const void* source,
                                   uint16_t length)
{
    return CActionMemWrap::SetDevData(device, offset, source, length, 1, 0);
}

bool CActionMemWrapAccess::ReadAt(const CDeviceInfo& device, uint16_t offset, void* destination)
{
    uint8_t ok = 0;
    // The same wrapper form as a value read in ReadDirect, so offset 0 reads what that does.
    CActionMemWrap::GetDevDataUrgently(device, offset, destination, &ok);
    return ok == 1;
}
