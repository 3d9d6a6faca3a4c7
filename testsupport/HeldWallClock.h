#pragma once

#include "platform/Clock.h"

#include <atomic>

namespace testsupport {

// The system's ticks and waits, so that a link, its time-outs and the
// screens run as they do for a user, beside a wall clock that stands at the
// time the test sets. An engine that acts at a second of the calendar (a
// schedule, a time-batch logging) sees that second for as long as the test
// holds it, however slowly the machine runs, and no turn of a minute comes
// that the test did not make.
class HeldWallClock : public platform::SystemClock {
public:
    explicit HeldWallClock(std::time_t wall) : m_wall(wall) {}

    std::time_t Time() const override { return m_wall.load(); }
    platform::LocalTime Now() const override { return platform::ToLocalTime(m_wall.load()); }

    void SetWallTime(std::time_t seconds) { m_wall = seconds; }
    // Second 0 of the minute after the one held.
    std::time_t NextMinute() const { return (m_wall.load() / 60 + 1) * 60; }

private:
    std::atomic<std::time_t> m_wall;
};

}  // namespace testsupport
