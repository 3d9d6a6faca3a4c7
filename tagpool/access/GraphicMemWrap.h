#pragma once

#include "include/DeviceInfo.h"

#include <cstdint>

// The door through which graphic objects read device values: the clone that
// the acquisition refreshes after each scan, so a drawing sees one snapshot,
// and immediate reads. Static operations only.
class CGraphicMemWrap {
public:
    CGraphicMemWrap() = default;

    // Status byte of the device for the current screen (the value copied only
    // with status 1); 0 without shared memory or for a connection of 16 or more.
    static uint8_t GetDevData(CDeviceInfo device, void* destination, uint16_t length);

    // Immediate reads: an internal device from the internal memory, a PLC
    // device through its collector. *ok (or *status) tells whether it was read.
    static bool GetDevDataUrgently(CDeviceInfo device, void* destination, uint8_t* ok);
    static bool GetDevDataUrgently(CDeviceInfo device, uint16_t offset, void* destination, uint8_t* ok);
    static bool GetDevDataBulkUrgently(CDeviceInfo device, uint32_t count, void* destination, uint8_t* status);
    static bool GetOffsetDevDataBulkUrgently(CDeviceInfo device, uint16_t offset, uint32_t count, void* destination,
                                             uint8_t* status);

    // The clock of a connection's PLC into buffer; false without acquisition.
    static bool GetTimeInfo(uint8_t connection, uint8_t* buffer, int& length);
};
