#pragma once

#include <cstdint>

// The devices of the small plant the simulator runs with --plant, in the
// panel's internal memory (HW area, word numbers). The sample project shows
// them; the simulator moves them.
namespace panelsim::plant {

// Counts 0 to 99, one step every kRampStepMs, then starts again at 0.
inline constexpr uint32_t kRampWord = 300;
inline constexpr uint32_t kRampTop = 99;
inline constexpr uint32_t kRampStepMs = 200;
// A slow wave between 10 and 90, one period every kWavePeriodMs.
inline constexpr uint32_t kWaveWord = 301;
inline constexpr uint32_t kWaveMiddle = 50;
inline constexpr uint32_t kWaveAmplitude = 40;
inline constexpr uint32_t kWavePeriodMs = 20000;
// Bit 0 of this word flips every kToggleMs.
inline constexpr uint32_t kToggleWord = 302;
inline constexpr uint32_t kToggleMs = 3000;
// Bit 0 of this word is the plant's alarm: in every kAlarmPeriodMs it is
// raised at kAlarmRaisedMs and cleared kAlarmOnMs later.
inline constexpr uint32_t kAlarmWord = 303;
inline constexpr uint32_t kAlarmPeriodMs = 20000;
inline constexpr uint32_t kAlarmRaisedMs = 10000;
inline constexpr uint32_t kAlarmOnMs = 6000;

}  // namespace panelsim::plant
