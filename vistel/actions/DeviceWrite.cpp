/*
 * Writes a bit to a target device, first reading the offset device when one applies, and reports
 * failure as false or an empty optional.
 */
#include "vistel/actions/DeviceWrite.h"

#include "tagpool/access/ActionMemWrap.h"

#include <vector>

std::optional<uint16_t> ReadActionOffset(const CDeviceInfo& offset)
{
    uint16_t value = 0;
    if (CActionMemWrap::GetDevData(offset, &value, 2) != DEV_STATUS_VALID)
        return std::nullopt;
    return value;
}

bool WriteBitValue(const DeviceTarget& device, uint8_t value)
{
    if (!device.target)
        return false;
    const CDeviceInfo& target = *device.target;
    if (!device.useOffset) {
        // The value padded to the device's size, so a wider bit device never
        // reads past the one byte.
        std::vector<uint8_t> bytes(std::max<size_t>(target.m_Device.m_nSize, 1), 0);
        // For a size of 2, the value 1 goes out as bytes 1, 0.
        bytes[0] = value;
        return CActionMemWrap::SetDevData(target, bytes.data(), target.m_Device.m_nSize, 1, 0);
    }
    if (!device.offset)
        return CActionMemWrap::SetDevData(target, &value, 1, 1, 0);
    const std::optional<uint16_t> offset = ReadActionOffset(*device.offset);
    // Without a valid offset nothing is written, as the unmoved target would be a different bit.
    if (!offset)
        return false;
    return CActionMemWrap::SetDevData(target, *offset, &value, 1, 1, 0);
}
