/*
 * Serves device reads for drawing, either from the shared-memory clone or at once through
 * WithCollector. Internal devices branch off to the internal memory, the single reads by way of
 * CActionMemWrap. The plain immediate read takes no token and does not wait, while the offset and
 * bulk forms do both.
 */
#include "tagpool/access/GraphicMemWrap.h"

#include "tagpool/access/ActionMemWrap.h"
#include "tagpool/access/DeviceRoute.h"
#include "tagpool/acquisition/DeviceAcq.h"
#include "tagpool/memory/InternalMemory.h"
#include "tagpool/memory/SharedMemory.h"

using namespace tagpool::route;

namespace {

constexpr uint32_t kReadWaitMs = 50;

// Spares the reads a null check on each use of the status. The fallback byte is the caller's local
// and must live until the access has run.
uint8_t* OrIgnored(uint8_t* status, uint8_t& ignored)
{
    return status ? status : &ignored;
}

}  // namespace

uint8_t CGraphicMemWrap::GetDevData(CDeviceInfo device, void* destination, uint16_t length)
{
    CSharedMemory* shared = CSharedMemory::GetInstance();
    if (!shared || device.m_Device.m_nConnection >= DEV_MAX_CONNECTIONS)
        return DEV_STATUS_NONE;
    return shared->GetScreenDevData(device, destination, length);
}

bool CGraphicMemWrap::GetDevDataUrgently(CDeviceInfo device, void* destination, uint8_t* ok)
{
    if (device.m_bInternal)
        return CActionMemWrap::GetDevDataUrgently(device, destination, ok);
    uint8_t ignored = 0;
    // The result says only that a collector was found to ask; whether a value arrived is told by
    // this byte.
    uint8_t* read = OrIgnored(ok, ignored);
    *read = 0;
    // Drawing must not wait: no token, no wait.
    return WithCollector(device, false, 0, [&](CDeviceAcq& acq, CDataCollector&) {
        acq.GetDataUrgently(device.m_Device, 0, destination, read);
    });
}

bool CGraphicMemWrap::GetDevDataUrgently(CDeviceInfo device, uint16_t offset, void* destination, uint8_t* ok)
{
    if (device.m_bInternal)
        return CActionMemWrap::GetDevDataUrgently(device, offset, destination, ok);
    uint8_t ignored = 0;
    uint8_t* read = OrIgnored(ok, ignored);
    *read = 0;
    WithCollector(device, true, kReadWaitMs, [&](CDeviceAcq& acq, CDataCollector&) {
        acq.GetDataUrgently(device.m_Device, offset, destination, read);
    });
    // Unlike the plain form, the result is that of the read itself: a collector that was asked but
    // delivered nothing gives false.
    return *read == 1;
}

bool CGraphicMemWrap::GetDevDataBulkUrgently(CDeviceInfo device, uint32_t count, void* destination, uint8_t* status)
{
    uint8_t ignored = 0;
    uint8_t* read = OrIgnored(status, ignored);
    if (device.m_bInternal) {
        // The status byte tells the caller whether the block was read.
        if (CInternalMemory* internal = CInternalMemory::GetInstance())
            internal->GetDevBulkData(device, count, destination, read);
        return false;
    }
    // The collector counts in 16 bits, and 65536 would be cast to 0, so larger counts are refused
    // with the status left as the caller set it.
    if (count > 0xFFFF)
        return false;
    return WithCollector(device, true, kReadWaitMs, [&](CDeviceAcq& acq, CDataCollector&) {
        acq.GetBulkDataUrgently(device.m_Device, uint16_t(count), destination, read, 0);
    });
}

bool CGraphicMemWrap::GetOffsetDevDataBulkUrgently(CDeviceInfo device, uint16_t offset, uint32_t count,
                                                   void* destination, uint8_t* status)
{
    uint8_t ignored = 0;
    uint8_t* read = OrIgnored(status, ignored);
    if (device.m_bInternal) {
        CInternalMemory* internal = CInternalMemory::GetInstance();
        if (!internal)
            return false;
        // The offset is worked into the address first, as this read takes none of its own. True
        // means the memory was there to ask.
        internal->GetDevBulkData(MovedBy(device, offset), count, destination, read);
        return true;
    }
    if (count > 0xFFFF)
        return false;
    return WithCollector(device, true, kReadWaitMs, [&](CDeviceAcq& acq, CDataCollector&) {
        acq.GetOffsetBulkDataUrgently(device.m_Device, offset, uint16_t(count), destination, read);
    });
}

bool CGraphicMemWrap::GetTimeInfo(uint8_t connection, uint8_t* buffer, int& length)
{
    CDeviceAcq* acq = CDeviceAcq::GetInstance();
    return acq && acq->GetTimeInfo(connection, buffer, length);
}
