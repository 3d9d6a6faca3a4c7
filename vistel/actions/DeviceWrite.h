#pragma once

#include "include/DeviceInfo.h"

#include <cstdint>
#include <optional>

// The device paths of the switches that write: a target device, optionally
// moved by the value of an offset device. Every write goes through the
// action wrapper, which keeps the gates of device writes in one place.
struct DeviceTarget {
    std::optional<CDeviceInfo> target;
    std::optional<CDeviceInfo> offset;
    bool useOffset = false;
};

// Writes one bit value (0 or 1) as a bit switch does: without the offset flag
// in the target's size; with it and an offset device at the offset the device
// reads (nothing when that read is not valid); with the flag and no offset
// device, one byte at the target.
bool WriteBitValue(const DeviceTarget& device, uint8_t value);

// The offset as the action wrapper reads it: nothing when not valid.
std::optional<uint16_t> ReadActionOffset(const CDeviceInfo& offset);
