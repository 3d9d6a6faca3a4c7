#pragma once

#include "include/DeviceInfo.h"
#include "tagpool/access/ResolvedDevice.h"

#include <cstdint>
#include <vector>

// The door through which actions, engines, scripts and the main program read
// and write device values. Each call routes the device: a screen device kept
// on the PC stays in the screen-state manager, an internal device goes to the
// internal memory, and a PLC device goes to shared memory or, for writes and
// immediate reads, to its connection's collector. Static operations only.
class CActionMemWrap {
public:
    CActionMemWrap() = default;

    // The device's value as the current screen sees it (the clone): its
    // status byte, the value copied only with status 1; 0 without shared memory.
    static uint8_t GetDevData(CDeviceInfo device, void* destination, uint16_t length);
    // The same from the working copy, for devices registered globally.
    static uint8_t GetGlobalDevData(CDeviceInfo device, void* destination, uint16_t length);

    // Writes length bytes to the device; with store set a successful PLC
    // write is shown at once, before the next scan; bitWrite asks the
    // collector for a bit write. True when written.
    static bool SetDevData(CDeviceInfo device, const void* source, uint16_t length, int store, int bitWrite);
    // The same at the device moved by offset units (the area byte kept); a
    // nonzero offset never stores.
    static bool SetDevData(CDeviceInfo device, uint16_t offset, const void* source, uint16_t length, int store,
                           int bitWrite);
    // count consecutive values of length bytes, offset units after the device.
    static bool SetDevBulkData(CDeviceInfo device, uint16_t offset, uint16_t count, const void* source,
                               uint16_t length);

    // Immediate reads that bypass the scan. *ok (or *status) tells whether
    // the value was read; the result tells whether the read could be asked.
    static bool GetDevDataUrgently(CDeviceInfo device, void* destination, uint8_t* ok);
    static bool GetDevDataUrgently(CDeviceInfo device, uint16_t offset, void* destination, uint8_t* ok);
    static bool GetDevDataBulkUrgently(CDeviceInfo device, uint32_t count, void* destination, uint8_t* status);
    // option 0 is the form above; any other option reads every device,
    // internal or not, through its connection's collector with that option.
    static bool GetDevDataBulkUrgently(CDeviceInfo device, uint32_t count, void* destination, uint8_t* status,
                                       int option);
    static bool GetOffsetDevDataBulkUrgently(CDeviceInfo device, uint16_t offset, uint32_t count, void* destination,
                                             uint8_t* status);
    // 1 when the device was read at once.
    static uint8_t GetDirectDevData(CDeviceInfo device, void* destination, uint16_t length);

    // The same for a device resolved once, `length` bytes of it (resolve it
    // with the device's size for the immediate read, as the plain form reads
    // that): the value as the current screen sees it; an immediate read that
    // with `wait` waits for fresh data as GetDevDataUrgently(device, ...)
    // does, and without it reads as the offset form at offset 0; a write as
    // SetDevData(device, ...).
    static uint8_t GetResolvedDevData(const CResolvedDevice& device, void* destination);
    static bool GetResolvedDevDataUrgently(const CResolvedDevice& device, bool wait,
                                           void* destination, uint8_t* ok);
    static bool SetResolvedDevData(const CResolvedDevice& device, const void* source, int store,
                                   int bitWrite);
    // Whether reading or writing the resolved device reaches only this
    // process's memory and so cannot wait for a link or another program: an
    // internal device outside the system area whose place is worked out,
    // while no collector mirrors a panel's internal memory.
    static bool ReachesOnlyLocalMemory(const CResolvedDevice& device);

    // Reads several PLC devices at once, grouped by connection; a group read
    // whole sets the status byte of each of its devices to 1. Always 1.
    static int GetDevDatas(std::vector<CDeviceInfo>& devices, std::vector<void*>& values,
                           std::vector<uint8_t*>& statuses);
};
