/*
 * Routes device reads and writes to the place that holds the device: the PC screen, internal
 * memory or a PLC connection's collector. Writes test for a screen device first, then for an
 * internal one, and otherwise go to the PLC. Plain reads take what shared memory holds, while the
 * urgent ones ask internal memory or the collector. The resolved variants hand internal memory a
 * place worked out beforehand. When the memory or acquisition object a call needs does not exist,
 * the call fails instead of waiting for it, except GetDevDatas, which returns 1 regardless.
 */
#include "tagpool/access/ActionMemWrap.h"

#include "devrun/collector/DataCollector.h"
#include "tagpool/access/DeviceRoute.h"
#include "tagpool/acquisition/DeviceAcq.h"
#include "tagpool/memory/InternalMemory.h"
#include "tagpool/memory/InternalMemoryCollectorBase.h"
#include "tagpool/memory/SharedMemory.h"

#include <algorithm>
#include <cstring>

using namespace tagpool::route;

namespace {

// Used for writes and for the urgent read of a whole device; the offset and bulk reads pass 0
// instead.
constexpr uint32_t kWriteWaitMs = 50;

using Send = std::function<E_DeviceStatus(CDataCollector& collector, CDevice& device)>;

// A PLC write through the connection's collector; with store, a success is
// shown at once. Only the bytes given are stored, even when the device is
// larger.
bool WriteExternal(CDeviceInfo device, const void* source, uint16_t length, bool store, const Send& send)
{
    CDeviceAcq* acq = CDeviceAcq::GetInstance();
    const uint8_t connection = device.m_Device.m_nConnection;
    // The connection number is checked against the limit before it is used to ask whether
    // communication is disabled.
    if (!acq || connection >= DEV_MAX_CONNECTIONS || acq->IsCommDisabled(connection))
        return false;
    // Starts as false so that a send that never took place counts as a failure. Success needs
    // both: WithCollector returned true and the collector answered DEVICE_WRITTEN.
    bool written = false;
    const bool asked = WithCollector(device, true, kWriteWaitMs, [&](CDeviceAcq&, CDataCollector& collector) {
        written = send(collector, device.m_Device) == DEVICE_WRITTEN;
    });
    CSharedMemory* shared = CSharedMemory::GetInstance();
    // Nothing is stored unless the PLC write succeeded, so shared memory does not show a value the
    // PLC refused. The smaller size wins: 2 bytes given for a 4-byte device store 2, and 8 bytes
    // given store 4.
    if (asked && written && store && shared)
        shared->StoreDeviceData(device.m_Device, 1, source, std::min(length, device.m_Device.m_nSize));
    return asked && written;
}

void* Writable(const void* source)
{
    // The collectors take a plain pointer but only read from it.
    return const_cast<void*>(source);
}

bool WritePlc(const CDeviceInfo& device, const void* source, uint16_t length, int store,
              int bitWrite)
{
    return WriteExternal(
        device, source, length, store, [&](CDataCollector& collector, CDevice& target) {
            return bitWrite ? collector.SendDeviceDataEx(&target, 1, Writable(source), 0)
                            : collector.SendDeviceData(&target, 1, Writable(source));
        });
}

}  // namespace

uint8_t CActionMemWrap::GetDevData(CDeviceInfo device, void* destination, uint16_t length)
{
    CSharedMemory* shared = CSharedMemory::GetInstance();
    return shared ? shared->GetScreenDevBufferData(device, destination, length) : DEV_STATUS_NONE;
}

uint8_t CActionMemWrap::GetGlobalDevData(CDeviceInfo device, void* destination, uint16_t length)
{
    // CGlobalScriptFilter reads its trigger here; the DEV_STATUS_NONE given when there is no
    // shared memory makes it forget the last state, like any other failed read.
    CSharedMemory* shared = CSharedMemory::GetInstance();
    return shared ? shared->GetGlobalDevData(device, destination, length) : DEV_STATUS_NONE;
}

bool CActionMemWrap::SetDevData(CDeviceInfo device, const void* source, uint16_t length, int store, int bitWrite)
{
    // Comes before the internal test, so a device that passes both goes to the screen. `store` and
    // `bitWrite` matter only on the PLC path.
    if (IsPcScreenDevice(device))
        return WriteScreenDevice(device, 0, source, length);
    if (device.m_bInternal) {
        CInternalMemory* internal = CInternalMemory::GetInstance();
        return internal && internal->SetDevData(device, source, length);
    }
    return WritePlc(device, source, length, store, bitWrite);
}

bool CActionMemWrap::SetDevData(CDeviceInfo device, uint16_t offset, const void* source, uint16_t length, int store,
                                int bitWrite)
{
    // The offset travels differently on each path: the screen writer takes it as an argument,
    // internal memory gets a device moved by it, and the collector takes it beside the unmoved
    // device.
    if (IsPcScreenDevice(device))
        return WriteScreenDevice(device, offset, source, length);
    if (device.m_bInternal) {
        CInternalMemory* internal = CInternalMemory::GetInstance();
        return internal && internal->SetDevData(MovedBy(device, offset), source, length);
    }
    // A moved device is not the registered one: only offset 0 stores.
    return WriteExternal(device, source, length, store && offset == 0, [&](CDataCollector& collector, CDevice& target) {
        return bitWrite ? collector.SendDeviceDataEx(&target, offset, 1, Writable(source), 0)
                        : collector.SendDeviceData(&target, offset, 1, Writable(source));
    });
}

bool CActionMemWrap::SetDevBulkData(CDeviceInfo device, uint16_t offset, uint16_t count, const void* source,
                                    uint16_t length)
{
    // The screen writer gets no element count, so `length` alone tells it how much to write.
    if (IsPcScreenDevice(device))
        return WriteScreenDevice(device, offset, source, length);
    if (device.m_bInternal) {
        CInternalMemory* internal = CInternalMemory::GetInstance();
        return internal && internal->SetDevBulkData(device, offset, count, source, length);
    }
    // Passes false for store: a bulk write is not put into shared memory, even when it succeeds.
    return WriteExternal(device, source, length, false, [&](CDataCollector& collector, CDevice& target) {
        return offset ? collector.SendDeviceData(&target, offset, count, Writable(source))
                      : collector.SendDeviceData(&target, count, Writable(source));
    });
}

bool CActionMemWrap::GetDevDataUrgently(CDeviceInfo device, void* destination, uint8_t* ok)
{
    uint8_t ignored = 0;
    // Callers may pass null for `ok`. The byte is cleared before anything is tried, so every early
    // failure reads as 0.
    uint8_t* read = ok ? ok : &ignored;
    *read = 0;
    if (device.m_bInternal) {
        // The destination must have room for the device's whole size, since no length is passed
        // in; GetDirectDevData allocates for this.
        CInternalMemory* internal = CInternalMemory::GetInstance();
        *read = internal && internal->GetDevData(device, destination, device.m_Device.m_nSize) ? 1 : 0;
        return *read == 1;
    }
    // For a PLC device the return value comes from WithCollector alone. Whether a value arrived is
    // told by the ok byte, so callers need to look at that too.
    return WithCollector(device, true, kWriteWaitMs, [&](CDeviceAcq& acq, CDataCollector&) {
        acq.GetDataUrgently(device.m_Device, 0, destination, read);
    });
}

bool CActionMemWrap::GetDevDataUrgently(CDeviceInfo device, uint16_t offset, void* destination, uint8_t* ok)
{
    // Leaves before the ok byte is touched, because the overload called here clears it itself.
    if (device.m_bInternal)
        return GetDevDataUrgently(MovedBy(device, offset), destination, ok);
    uint8_t ignored = 0;
    uint8_t* read = ok ? ok : &ignored;
    *read = 0;
    return WithCollector(device, true, 0, [&](CDeviceAcq& acq, CDataCollector&) {
        acq.GetDataUrgently(device.m_Device, offset, destination, read);
    });
}

bool CActionMemWrap::GetDevDataBulkUrgently(CDeviceInfo device, uint32_t count, void* destination, uint8_t* status)
{
    return GetDevDataBulkUrgently(device, count, destination, status, 0);
}

bool CActionMemWrap::GetDevDataBulkUrgently(CDeviceInfo device, uint32_t count, void* destination, uint8_t* status,
                                            int option)
{
    uint8_t ignored = 0;
    uint8_t* read = status ? status : &ignored;
    *read = DEV_STATUS_NONE;
    // A nonzero option sends even an internal device to the collector path.
    if (device.m_bInternal && option == 0) {
        CInternalMemory* internal = CInternalMemory::GetInstance();
        // Internal memory must report exactly DEV_STATUS_VALID, while the collector path below
        // accepts any status under DEV_STATUS_ERROR.
        return internal && internal->GetDevBulkData(device, count, destination, read) && *read == DEV_STATUS_VALID;
    }
    // The count is narrowed to 16 bits below, where 0x10000 would turn into 0. The status stays
    // DEV_STATUS_NONE.
    if (count > 0xFFFF)
        return false;  // more than a collector can read at once
    const bool asked = WithCollector(device, true, 0, [&](CDeviceAcq& acq, CDataCollector&) {
        acq.GetBulkDataUrgently(device.m_Device, uint16_t(count), destination, read, option);
    });
    return asked && *read < DEV_STATUS_ERROR;
}

bool CActionMemWrap::GetOffsetDevDataBulkUrgently(CDeviceInfo device, uint16_t offset, uint32_t count,
                                                  void* destination, uint8_t* status)
{
    uint8_t ignored = 0;
    // Unlike in GetDevDataBulkUrgently, the status byte is not preset here, so a caller that goes
    // by it has to set it before the call.
    uint8_t* read = status ? status : &ignored;
    if (device.m_bInternal) {
        // The status byte tells the caller whether the block was read.
        if (CInternalMemory* internal = CInternalMemory::GetInstance())
            internal->GetDevBulkData(MovedBy(device, offset), count, destination, read);
        return false;
    }
    if (count > 0xFFFF)
        return false;
    return WithCollector(device, true, 0, [&](CDeviceAcq& acq, CDataCollector&) {
        acq.GetOffsetBulkDataUrgently(device.m_Device, offset, uint16_t(count), destination, read);
    });
}

uint8_t CActionMemWrap::GetDirectDevData(CDeviceInfo device, void* destination, uint16_t length)
{
    // The read fills the device's whole size; a smaller destination gets only
    // what it asked for.
    const uint16_t size = device.m_Device.m_nSize;
    if (!destination || length == 0)
        return 0;
    // Sized for the larger of the two, so neither the read nor the copy can overrun. A 4-byte
    // device asked for 2 bytes is read whole and 2 are copied; a 2-byte device asked for 4 yields
    // its 2 bytes and two zeros.
    std::vector<uint8_t> value(std::max<size_t>(size, length));
    uint8_t ok = 0;
    GetDevDataUrgently(device, value.data(), &ok);
    // On a failed read the destination keeps what it had.
    if (ok == 1)
        std::memcpy(destination, value.data(), length);
    // This is the ok byte of the urgent read, not one of the DEV_STATUS values that GetDevData
    // returns.
    return ok;
}

uint8_t CActionMemWrap::GetResolvedDevData(const CResolvedDevice& device, void* destination)
{
    CSharedMemory* shared = CSharedMemory::GetInstance();
    return shared ? shared->GetResolvedDevBufferData(device, destination) : DEV_STATUS_NONE;
}

bool CActionMemWrap::GetResolvedDevDataUrgently(const CResolvedDevice& device, bool wait,
                                                void* destination, uint8_t* ok)
{
    if (!device.info.m_bInternal) {
        // Both calls read from the start of the device; they differ in the wait passed to
        // WithCollector, 50 ms against 0.
        return wait ? GetDevDataUrgently(device.info, destination, ok)
                    : GetDevDataUrgently(device.info, uint16_t(0), destination, ok);
    }
    CInternalMemory* internal = CInternalMemory::GetInstance();
    const bool read = internal && internal->ReadPlace(device.info, device.place, destination);
    // Written on failure too, so the caller's byte matches the return value for internal devices.
    if (ok)
        *ok = read ? 1 : 0;
    return read;
}

bool CActionMemWrap::SetResolvedDevData(const CResolvedDevice& device, const void* source,
                                        int store, int bitWrite)
{
    // Same order of targets as SetDevData, but the length comes from the resolved device, so
    // `source` must hold at least device.length bytes on the screen and PLC paths.
    if (IsPcScreenDevice(device.info))
        return WriteScreenDevice(device.info, 0, source, device.length);
    if (device.info.m_bInternal) {
        CInternalMemory* internal = CInternalMemory::GetInstance();
        return internal && internal->WritePlace(device.info, device.place, source);
    }
    return WritePlc(device.info, source, device.length, store, bitWrite);
}

bool CActionMemWrap::ReachesOnlyLocalMemory(const CResolvedDevice& device)
{
    // Every condition must hold. The last one asks about the running program and not about the
    // device, so the same device can get another answer later.
    return device.info.m_bInternal && device.place.form != CInternalMemory::Place::Form::Record &&
           device.place.area != DEV_AREA_HS && !IsPcScreenDevice(device.info) &&
           !CInternalMemoryCollectorBase::GetActive();
}

int CActionMemWrap::GetDevDatas(std::vector<CDeviceInfo>& devices, std::vector<void*>& values,
                                std::vector<uint8_t*>& statuses)
{
    CDeviceAcq* acq = CDeviceAcq::GetInstance();
    // The three lists belong together by index; entries beyond the shortest one are ignored.
    const size_t count = std::min({devices.size(), values.size(), statuses.size()});
    if (!acq)
        return 1;
    // Makes one request per connection. With devices on connections 0, 1, 0, the first request
    // carries entries 0 and 2 and the second entry 1. A device whose connection number is outside
    // the loop is not read, and its status stays as it was.
    for (int connection = 0; connection < DEV_MAX_CONNECTIONS; ++connection) {
        std::vector<CDevice> group;
        std::vector<uint8_t*> groupValues;
        std::vector<uint8_t*> groupStatuses;
        for (size_t i = 0; i < count; ++i) {
            if (devices[i].m_Device.m_nConnection != connection)
                continue;
            // The group lists are filled in step, so a value pointer keeps the same position as
            // its device.
            group.push_back(devices[i].m_Device);
            groupValues.push_back(static_cast<uint8_t*>(values[i]));
            groupStatuses.push_back(statuses[i]);
        }
        // A connection that fails is skipped and the others are still read. Its statuses are left
        // unchanged, and since the function returns 1 in any case, a caller must preset them to
        // notice the failure.
        if (group.empty() || acq->GetDatasUrgently(uint8_t(connection), group, groupValues) != 1)
            continue;
        for (uint8_t* status : groupStatuses) {
            if (status)
                *status = DEV_STATUS_VALID;
        }
    }
    return 1;
}
