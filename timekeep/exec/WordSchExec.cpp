/*
 * Splits a word action's value into bytes and writes the leading ones to its device.
 */
#include "timekeep/exec/WordSchExec.h"

#include "tagpool/access/ActionMemWrap.h"

#include <array>

void WriteScheduleWord(const CDeviceInfo& device, uint32_t value, uint16_t size)
{
    // Little-endian, as the panel's devices hold their values.
    const std::array<uint8_t, 4> bytes{uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                                       uint8_t(value >> 24)};
    // size may be at most 4; with size 2, 0x12345678 writes 0x78, 0x56.
    CActionMemWrap::SetDevData(device, bytes.data(), size, true, false);
}
