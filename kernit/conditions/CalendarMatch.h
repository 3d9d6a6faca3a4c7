#pragma once

#include "platform/Clock.h"

#include <cstdint>

// The repeating calendar times of the engines' timers (schedules, time-batch
// loggings): every minute, hour, day, week, month or year at the given
// fields. Each kind compares the fields it uses, most significant first.
struct CalendarFields {
    enum Kind : uint8_t {
        kEveryMinute = 1,
        kEveryHour = 2,
        kEveryDay = 3,
        kEveryWeek = 4,
        kEveryMonth = 5,
        kEveryYear = 6,
    };

    uint8_t month = 0;
    uint8_t day = 0;  // day of month, or weekday + 1 (1 Sunday ... 7 Saturday) for every week
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;

    // True when local time t is one of the kind's times; false for a kind
    // that does not repeat.
    bool Matches(uint8_t kind, const platform::LocalTime& t) const
    {
        switch (kind) {
        case kEveryYear: return t.month == month && t.day == day && ClockMatches(t);
        case kEveryMonth: return t.day == day && ClockMatches(t);
        case kEveryWeek: return t.dayOfWeek + 1 == day && ClockMatches(t);
        case kEveryDay: return ClockMatches(t);
        case kEveryHour: return t.minute == minute && t.second == second;
        case kEveryMinute: return t.second == second;
        default: return false;
        }
    }

private:
    bool ClockMatches(const platform::LocalTime& t) const
    {
        return t.hour == hour && t.minute == minute && t.second == second;
    }
};
