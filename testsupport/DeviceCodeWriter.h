#pragma once

#include "include/DeviceInfo.h"
#include "platform/ByteWriter.h"

namespace testsupport {

// Writes a device address in the project's compact code: the 8-byte form, or
// with withSize the 9-byte form that carries the size byte.
void WriteDeviceCode(platform::ByteWriter& out, const CDeviceInfo& info, bool withSize);

// A device address built field by field, for fixtures.
CDeviceInfo MakeDevice(uint8_t connection, uint8_t network, uint8_t station, uint8_t accessType,
                       uint32_t address, uint16_t size, bool internal = false);

}  // namespace testsupport
