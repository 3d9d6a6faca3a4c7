/*
 * Tells whether a given second meets the schedule, and keeps that second in lastFired so that
 * repeated polls within it fire once.
 */
#include "diarist/filters/LoggingSchedule.h"

#include "kernit/conditions/CalendarMatch.h"

bool LoggingSchedule::Matches(std::time_t now, std::time_t& lastFired) const
{
    if (now == lastFired)
        return false;
    const platform::LocalTime t = platform::LocalTimeFromEpoch(now);
    bool match = false;
    if (kind == kOnce) {
        // Only this kind compares the year, counted from 2000: 25 means 2025.
        match = t.second == 0 && t.year == 2000 + year && t.month == month && t.day == day && t.hour == hour &&
                t.minute == minute;
    } else {
        const CalendarFields fields{month, day, hour, minute, 0};
        match = fields.Matches(kind, t);
    }
    if (match)
        lastFired = now;
    return match;
}
