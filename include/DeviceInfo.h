#pragma once

// Device addresses shared by every library: a PLC device reached through one
// of the project's connections, or a device of the panel's internal memory.
// Plain value types, copied by value across library boundaries.

#include "platform/ByteReader.h"

#include <cstddef>
#include <cstdint>

// Device areas of the panel's internal memory (top byte of an internal address).
inline constexpr uint8_t DEV_AREA_HX = 0;
inline constexpr uint8_t DEV_AREA_HW = 1;
inline constexpr uint8_t DEV_AREA_HS = 2;
inline constexpr uint8_t DEV_AREA_HK = 3;

// Access types.
inline constexpr uint8_t DEV_TYPE_BIT = 0;
inline constexpr uint8_t DEV_TYPE_WORD = 1;

inline constexpr int DEV_MAX_CONNECTIONS = 16;

// Status byte kept beside every device value.
inline constexpr uint8_t DEV_STATUS_NONE = 0;
inline constexpr uint8_t DEV_STATUS_VALID = 1;
inline constexpr uint8_t DEV_STATUS_ERROR = 2;
inline constexpr uint8_t DEV_STATUS_BAD_ADDRESS = 3;

// An internal address: area in the top byte, word number (or word * 16 + bit)
// in the low 24 bits.
constexpr uint32_t MakeInternalAddress(uint8_t area, uint32_t position)
{
    return (static_cast<uint32_t>(area) << 24) | (position & 0x00FFFFFFu);
}

struct CDevice {
    uint8_t m_nConnection = 255;
    uint8_t m_nNetwork = 255;
    uint8_t m_nStation = 255;
    uint8_t m_nAccessType = 255;
    uint32_t m_nAddress = 0xFFFFFFFFu;
    uint16_t m_nSize = 255;
    uint64_t m_nKey = 0;

    // The map key under which shared memory and the collectors file the device:
    // low 32 bits the address; high 32 bits from the top byte down
    // (connection << 4 | access type) cut to 8 bits, the size's low byte, the
    // network, the station.
    constexpr uint64_t ComputeKey() const
    {
        const uint64_t top = static_cast<uint8_t>((m_nConnection << 4) | m_nAccessType);
        const uint64_t high = (top << 24) | (static_cast<uint64_t>(m_nSize & 0xFF) << 16) |
                              (static_cast<uint64_t>(m_nNetwork) << 8) | m_nStation;
        return (high << 32) | m_nAddress;
    }
    uint16_t GetSize() const { return m_nSize; }
    void SetSize(uint16_t size) { m_nSize = size; }
    void MakeDeviceKey() { m_nKey = ComputeKey(); }
    // Keys are made lazily: whoever files or looks up by key makes it first.
    uint64_t Key()
    {
        if (m_nKey == 0)
            MakeDeviceKey();
        return m_nKey;
    }
};

struct CDeviceInfo {
    uint8_t m_nReserved = 0;
    uint8_t m_bInternal = 0;
    CDevice m_Device;
};

static_assert(sizeof(CDevice) == 24, "CDevice is a 24-byte record");
static_assert(sizeof(CDeviceInfo) == 32, "CDeviceInfo is a 32-byte record");

// Decodes the project's compact device code (address dword, connection,
// network, station, bit 7 internal flag | bits 0-6 access type, and with
// size 255 a size byte) into info. Returns the bytes consumed (9 when size is
// 255, else 8), or 0 when fewer bytes are available, leaving info untouched.
// The key is left as it was.
inline uint32_t DecodeDeviceCode(const uint8_t* bytes, size_t available, CDeviceInfo& info, int size)
{
    const uint32_t length = size == 255 ? 9 : 8;
    platform::ByteReader in(bytes, available);
    if (!in.Need(length))
        return 0;
    const uint32_t address = in.ReadU32();
    const uint8_t connection = in.ReadU8();
    const uint8_t network = in.ReadU8();
    const uint8_t station = in.ReadU8();
    const uint8_t flags = in.ReadU8();
    const uint16_t deviceSize = size == 255 ? in.ReadU8() : static_cast<uint16_t>(size);

    info.m_bInternal = (flags & 0x80) ? 1 : 0;
    info.m_Device.m_nConnection = connection;
    info.m_Device.m_nNetwork = network;
    info.m_Device.m_nStation = station;
    info.m_Device.m_nAccessType = flags & 0x7F;
    info.m_Device.m_nAddress = address;
    info.m_Device.m_nSize = deviceSize;
    return length;
}
