/*
 * Builds device addresses for fixtures and turns them into bytes. MakeDevice fills the fields, and
 * WriteDeviceCode appends them to the caller's writer, so codes can be chained into larger
 * records.
 */
#include "testsupport/DeviceCodeWriter.h"

namespace testsupport {

void WriteDeviceCode(platform::ByteWriter& out, const CDeviceInfo& info, bool withSize)
{
    const CDevice& d = info.m_Device;
    out.WriteU32(d.m_nAddress);
    out.WriteU8(d.m_nConnection);
    out.WriteU8(d.m_nNetwork);
    out.WriteU8(d.m_nStation);
    // Bit 7 is the internal flag and bits 0-6 the access type: an internal device of type 3 gives
    // 0x83.
    out.WriteU8(static_cast<uint8_t>((info.m_bInternal ? 0x80 : 0) | (d.m_nAccessType & 0x7F)));
    // The size is cut to its low byte, so 300 goes out as 44.
    if (withSize)
        out.WriteU8(static_cast<uint8_t>(d.m_nSize));
}

CDeviceInfo MakeDevice(uint8_t connection, uint8_t network, uint8_t station, uint8_t accessType,
                       uint32_t address, uint16_t size, bool internal)
{
    CDeviceInfo info;
    info.m_bInternal = internal ? 1 : 0;
    info.m_Device.m_nConnection = connection;
    info.m_Device.m_nNetwork = network;
    info.m_Device.m_nStation = station;
    info.m_Device.m_nAccessType = accessType;
    info.m_Device.m_nAddress = address;
    info.m_Device.m_nSize = size;
    return info;
}

}  // namespace testsupport
