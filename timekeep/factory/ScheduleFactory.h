#pragma once

#include "include/EngineSections.h"

#include <cstdint>
#include <span>

class CScheduleFilter;

namespace platform {
class Event;
}

// Turns schedule records into schedules. Stateless: the host makes one for a
// section and drops it after the last record.
class CScheduleFactory {
public:
    // Parses the one record at the start of `record` (the rest of the section
    // body) into a schedule with its actions, stored in *filter. scriptKey
    // becomes the key of the record's last run-script action, or 0. Returns
    // the bytes the record takes, or 0 (and no schedule) when the record runs
    // past the bytes given.
    uint32_t CreateScriptFilter(CScheduleFilter** filter, E_WatcherType type,
                                platform::Event* handle, std::span<const uint8_t> record,
                                uint16_t* scriptKey);
};
