#include "diarist/filters/LoggingSchedule.h"

bool LoggingSchedule::Matches(std::time_t now, std::time_t& lastFired) const
{
    if (now == lastFired)
        return false;
    const platform::LocalTime t = platform::LocalTimeFromEpoch(now);
    bool match = t.second == 0;
    switch (kind) {
    case kEveryMinute: break;
    case kEveryHour: match = match && t.minute == minute; break;
    case kEveryDay: match = match && t.hour == hour && t.minute == minute; break;
    case kEveryWeek: match = match && t.dayOfWeek + 1 == day && t.hour == hour && t.minute == minute; break;
    case kEveryMonth: match = match && t.day == day && t.hour == hour && t.minute == minute; break;
    case kEveryYear:
        match = match && t.month == month && t.day == day && t.hour == hour && t.minute == minute;
        break;
    case kOnce:
        match = match && t.year == 2000 + year && t.month == month && t.day == day && t.hour == hour &&
                t.minute == minute;
        break;
    default: return false;
    }
    if (match)
        lastFired = now;
    return match;
}
