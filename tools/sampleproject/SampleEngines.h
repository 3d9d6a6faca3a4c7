#pragma once

#include "include/DeviceInfo.h"
#include "testsupport/ProjectFiles.h"

#include <cstdint>

// The sample's engines: a global script that counts its runs and a schedule
// that writes a word every minute.
namespace sampleproject {

// The global script runs every 50 ms and adds 1 to this word.
inline constexpr uint32_t kCycleWord = 360;
inline constexpr uint16_t kCycleScript = 1;
// At second 0 of every minute the schedule writes kScheduleValue here.
inline constexpr uint32_t kScheduleWord = 350;
inline constexpr uint16_t kScheduleValue = 1;

// Adds the engines' files and the global script to the project.
void AddEngines(testsupport::Project& project);

}  // namespace sampleproject
