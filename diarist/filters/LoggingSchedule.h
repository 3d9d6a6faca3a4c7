#pragma once

#include "platform/Clock.h"

#include <cstdint>
#include <ctime>

// When a time-batch logging starts: every minute, hour, day, week, month or
// year at the given fields, or once at a date. Start times have minute
// resolution: the second is always 0.
struct LoggingSchedule {
    enum Kind : uint8_t {
        kEveryMinute = 1,
        kEveryHour = 2,
        kEveryDay = 3,
        kEveryWeek = 4,
        kEveryMonth = 5,
        kEveryYear = 6,
        kOnce = 7,
    };

    uint8_t kind = 0;
    uint16_t year = 0;  // since 2000
    uint8_t month = 0;
    uint8_t day = 0;  // day of month, or weekday + 1 for every week
    uint8_t hour = 0;
    uint8_t minute = 0;

    bool IsKnownKind() const { return kind >= kEveryMinute && kind <= kOnce; }
    // True when `now` (local time, whole seconds since 1970 without a zone)
    // is a start time, at most once per second: lastFired keeps the last one.
    bool Matches(std::time_t now, std::time_t& lastFired) const;
};
