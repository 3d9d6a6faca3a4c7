#pragma once

#include "include/DeviceInfo.h"
#include "platform/ByteReader.h"

#include <cstdint>
#include <memory>
#include <vector>

class CScheduleFilter;

namespace platform {
class Event;
}

// The schedule section: `count` schedule records back to back in the body
// that follows the 8-byte head. Schedules are appended in file order, and the
// monitored devices of each schedule's last script (from the project's screen
// list) to scriptDevices, for the host to register once. A record that runs
// past the body fails the reader; the schedules before it are kept.
void LoadScheduleSection(uint16_t count, platform::ByteReader& body, platform::Event* stopEvent,
                         std::vector<std::unique_ptr<CScheduleFilter>>& filters,
                         std::vector<CDeviceInfo>& scriptDevices);
