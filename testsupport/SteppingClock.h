#pragma once

#include "platform/Clock.h"

#include <atomic>

namespace testsupport {

// A clock for code that runs on one thread and only waits for time to pass:
// a timed wait that is not satisfied at once ends at its deadline, time
// jumping there, and Sleep moves time by its length. So an exchange that
// waits out its time-outs runs through at once and always the same way.
// Waits without a deadline still wait for another thread.
class SteppingClock : public platform::Clock {
public:
    explicit SteppingClock(std::time_t wallStart = 1704067200) : m_wallStart(wallStart) {}

    uint64_t TickCount64() const override { return m_tick.load(); }
    std::time_t Time() const override { return m_wallStart + static_cast<std::time_t>(m_tick.load() / 1000); }
    platform::LocalTime Now() const override
    {
        const uint64_t tick = m_tick.load();
        return platform::ToLocalTime(m_wallStart + static_cast<std::time_t>(tick / 1000),
                                     static_cast<uint16_t>(tick % 1000));
    }
    void Sleep(uint32_t ms) override { m_tick += ms; }
    bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint64_t deadlineTick,
                   const std::function<bool()>& pred) override
    {
        if (pred())
            return true;
        if (deadlineTick == UINT64_MAX) {
            cv.wait(lock, pred);
            return true;
        }
        uint64_t now = m_tick.load();
        while (now < deadlineTick && !m_tick.compare_exchange_weak(now, deadlineTick)) {
        }
        return pred();
    }

    void Advance(uint64_t ms) { m_tick += ms; }

private:
    std::time_t m_wallStart;
    std::atomic<uint64_t> m_tick{0};
};

}  // namespace testsupport
