#pragma once

// The device record of the link's device service, written and read in one
// place (layout in LinkMethods.h).

#include "include/DeviceInfo.h"
#include "include/LinkMethods.h"
#include "platform/ByteReader.h"

#include <array>
#include <cstdint>

using DeviceRecord = std::array<uint8_t, LINK_DEVICE_RECORD_SIZE>;

inline DeviceRecord MakeDeviceRecord(const CDevice& device)
{
    const uint32_t a = device.m_nAddress;
    const bool bit = (device.m_nAccessType & 0x7F) == DEV_TYPE_BIT;
    return {uint8_t(a), uint8_t(a >> 8), uint8_t(a >> 16), uint8_t(a >> 24), device.m_nConnection,
            device.m_nNetwork, device.m_nStation, device.m_nAccessType, uint8_t(device.m_nSize),
            uint8_t(bit ? 0 : LINK_DEVICE_WORD_MARK)};
}

// The device of a record; false (device untouched) when fewer bytes are left.
inline bool ReadDeviceRecord(platform::ByteReader& in, CDevice& device)
{
    const uint32_t address = in.ReadU32();
    const uint8_t connection = in.ReadU8();
    const uint8_t network = in.ReadU8();
    const uint8_t station = in.ReadU8();
    const uint8_t type = in.ReadU8();
    const uint8_t size = in.ReadU8();
    in.ReadU8();
    if (!in.Ok())
        return false;
    device = CDevice{};
    device.m_nAddress = address;
    device.m_nConnection = connection;
    device.m_nNetwork = network;
    device.m_nStation = station;
    device.m_nAccessType = type;
    device.m_nSize = size;
    return true;
}
