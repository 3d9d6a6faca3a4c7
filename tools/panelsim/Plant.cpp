/*
 * Computes the plant's four values from the elapsed milliseconds alone and writes them to the
 * panel's internal words, so a late or skipped MoveTo leaves nothing to catch up.
 */
#include "tools/panelsim/Plant.h"

#include "include/DeviceInfo.h"
#include "tools/panelsim/DeviceService.h"
#include "tools/panelsim/PlantDevices.h"

#include <cmath>
#include <numbers>

namespace panelsim {

using namespace plant;

Plant::Values Plant::At(uint64_t elapsedMs)
{
    Values values;
    values.ramp = uint16_t((elapsedMs / kRampStepMs) % (kRampTop + 1));
    // The remainder is taken in whole milliseconds, so long runs lose no precision: 5000 ms gives
    // 90, 15000 ms gives 10.
    const double phase = 2 * std::numbers::pi * double(elapsedMs % kWavePeriodMs) / kWavePeriodMs;
    values.wave = uint16_t(std::lround(kWaveMiddle + kWaveAmplitude * std::sin(phase)));
    values.toggle = (elapsedMs / kToggleMs) % 2 == 1;
    const uint64_t inPeriod = elapsedMs % kAlarmPeriodMs;
    // Half-open: raised from 10000 to 15999 ms, clear at 16000.
    values.alarm = inPeriod >= kAlarmRaisedMs && inPeriod < kAlarmRaisedMs + kAlarmOnMs;
    return values;
}

void Plant::MoveTo(uint64_t elapsedMs)
{
    const Values values = At(elapsedMs);
    m_devices.SetInternalWord(DEV_AREA_HW, kRampWord, values.ramp);
    m_devices.SetInternalWord(DEV_AREA_HW, kWaveWord, values.wave);
    m_devices.SetInternalWord(DEV_AREA_HW, kToggleWord, values.toggle ? 1 : 0);
    m_devices.SetInternalWord(DEV_AREA_HW, kAlarmWord, values.alarm ? 1 : 0);
}

}  // namespace panelsim
