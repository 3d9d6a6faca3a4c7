#pragma once

#include "include/DeviceInfo.h"
#include "platform/ByteReader.h"

#include <memory>

// Decodes the next project device code of a project file (8 bytes, or 9 with
// size 255, whose ninth byte is the size) and moves past it; null, with the
// reader failed, when too few bytes are left. The device key is made when asked.
inline std::unique_ptr<CDeviceInfo> TakeDeviceCode(platform::ByteReader& in, int size, bool makeKey)
{
    const size_t length = size == 255 ? 9 : 8;
    const auto bytes = in.Take(length);
    auto device = std::make_unique<CDeviceInfo>();
    if (bytes.size() != length || !DecodeDeviceCode(bytes.data(), bytes.size(), *device, size))
        return nullptr;
    if (makeKey)
        device->m_Device.MakeDeviceKey();
    return device;
}
