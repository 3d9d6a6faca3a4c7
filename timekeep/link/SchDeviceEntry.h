#pragma once

#include "include/DeviceInfo.h"
#include "platform/ByteReader.h"

#include <cstdint>
#include <vector>

// The 10-byte device entry of remote schedule requests: address dword
// (little-endian), connection, network, station, one byte with bit 7 the
// internal-device flag and bits 0-6 the access type, data size, option byte.
inline constexpr uint32_t SCH_DEVICE_ENTRY_SIZE = 10;

// Appends the entry of a device.
void AppendDeviceEntry(std::vector<uint8_t>& out, const CDeviceInfo& device);
// Reads one entry; false (device untouched) when fewer bytes are left.
bool ReadDeviceEntry(platform::ByteReader& in, CDeviceInfo& device);
