/*
 * Packs a device into its 10-byte entry and back, with access type and internal flag sharing byte
 * 7.
 */
#include "timekeep/link/SchDeviceEntry.h"

#include "include/DeviceRecord.h"

void AppendDeviceEntry(std::vector<uint8_t>& out, const CDeviceInfo& device)
{
    DeviceRecord record = MakeDeviceRecord(device.m_Device);
    // Access type 5 of an internal device is stored as 0x85; ReadDeviceEntry splits it into 5 and
    // 1.
    record[7] = static_cast<uint8_t>((device.m_Device.m_nAccessType & 0x7F) |
                                     (device.m_bInternal ? 0x80 : 0));
    out.insert(out.end(), record.begin(), record.end());
}

bool ReadDeviceEntry(platform::ByteReader& in, CDeviceInfo& device)
{
    CDevice read;
    if (!ReadDeviceRecord(in, read))
        return false;
    device = CDeviceInfo{};
    device.m_Device = read;
    device.m_bInternal = (read.m_nAccessType & 0x80) ? 1 : 0;
    device.m_Device.m_nAccessType = read.m_nAccessType & 0x7F;
    return true;
}
