#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <vector>

namespace platform {

// Local calendar time, field for field as the panel's clock reports it.
struct LocalTime {
    uint16_t year = 1970;
    uint16_t month = 1;      // 1-12
    uint16_t dayOfWeek = 4;  // 0 = Sunday
    uint16_t day = 1;        // 1-31
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};

// Everything timed reads this: ticks in ms, local time and pauses. Production
// uses the steady clock and local time; tests install a FakeClock and move
// time instead of waiting.
class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds since an arbitrary start; the 32-bit form wraps like a tick count.
    virtual uint64_t TickCount64() const = 0;
    uint32_t TickCount() const { return static_cast<uint32_t>(TickCount64()); }
    // The same ticks read cheaply, a few ms behind TickCount64 at most, for a
    // check of seconds made very often (the script machine's watchdog looks
    // after every device access); never ahead of TickCount64.
    virtual uint64_t CoarseTickCount64() const { return TickCount64(); }
    // Seconds since 1970 of the wall clock.
    virtual std::time_t Time() const = 0;
    // The wall clock in the C library's time zone (TZ), as the panel's clock reads.
    virtual LocalTime Now() const = 0;
    virtual void Sleep(uint32_t ms) = 0;
    // Whether this clock's time passes by itself, so that a wait of the
    // system (a poll of a socket) may stand for a wait on this clock. A fake
    // clock's waits end only through its own waits and advances.
    virtual bool RunsInRealTime() const { return false; }

    // Now() counted as seconds since 1970 without a zone: the form in which the
    // panel stamps its records, so a document can compare its own stamps with
    // theirs.
    std::time_t LocalSeconds() const;

    // Waits on the waiter's condition `cv` (under the waiter's own mutex,
    // which `lock` holds; the clock may let it go and take it again while it
    // notes the wait) until pred() is true or this clock reaches deadlineTick
    // (UINT64_MAX: no deadline). Returns pred(). Only the platform's own
    // waits call it.
    virtual bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           uint64_t deadlineTick, const std::function<bool()>& pred) = 0;
};

// The clock in force for the whole process.
Clock& CurrentClock();
// Installs a clock (nullptr restores the system clock). The caller keeps ownership.
void SetClock(Clock* clock);

class SystemClock : public Clock {
public:
    uint64_t TickCount64() const override;
    uint64_t CoarseTickCount64() const override;
    std::time_t Time() const override;
    LocalTime Now() const override;
    void Sleep(uint32_t ms) override;
    bool RunsInRealTime() const override { return true; }
    bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   uint64_t deadlineTick, const std::function<bool()>& pred) override;
};

// A clock that moves only when told. Advance wakes every timed wait whose
// deadline it passes. Sleep advances the clock by itself unless that is turned
// off, in which case a sleeper waits for someone to Advance.
//
// A test's threads read the clock in force: whatever owns them (a socket's
// event thread, a worker, a session) must be stopped before the clock goes.
// A clock destroyed while a call on it is still under way on another thread
// (a timed wait, a sleep, an advance, a reading) ends the program with a
// message instead of leaving that thread in freed memory.
class FakeClock : public Clock {
public:
    // Starts at tick 0 and the given wall time (seconds since 1970 UTC, shown
    // in the time zone as the system clock shows it).
    explicit FakeClock(std::time_t wallStart = 1704067200 /* 2024-01-01 00:00:00 */);
    ~FakeClock() override;

    uint64_t TickCount64() const override;
    std::time_t Time() const override;
    LocalTime Now() const override;
    void Sleep(uint32_t ms) override;
    bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   uint64_t deadlineTick, const std::function<bool()>& pred) override;

    void Advance(uint64_t ms);
    void SetWallTime(std::time_t seconds);
    void SetLocalTime(const LocalTime& t);
    void SetAutoAdvanceOnSleep(bool on) { m_autoAdvance = on; }

    // How many threads are now blocked in a timed wait or sleep on this clock.
    int Waiters() const;
    // Blocks (in real time, bounded by realTimeoutMs) until at least n threads
    // wait on this clock; lets a test advance time only once a worker is parked.
    bool WaitForWaiters(int n, uint32_t realTimeoutMs = 10000) const;
    // Blocks (in real time, bounded) until a thread waits on this clock with a
    // deadline at or past the tick given: a test that times out one exchange
    // finds that exchange's wait even while other threads (an animation, say)
    // wait shorter times on the same clock.
    bool WaitForWaiterUntil(uint64_t deadlineTick, uint32_t realTimeoutMs = 10000) const;

private:
    // A timed wait now: the waiter's lock and condition, and when it ends.
    struct Timed {
        std::mutex* mutex;
        std::condition_variable* cv;
        uint64_t deadline;
    };
    // Counts one call for as long as it touches the clock.
    class InUse;

    // Calls under way that touch this clock, on every thread: the destructor
    // finds none, or a thread would go on in freed memory. Taken first and
    // given back last by each call.
    mutable std::atomic<int> m_calls{0};

    // Read without a lock by the waits; changed under m_lock.
    std::atomic<uint64_t> m_tick{0};
    // The clock's own lock: wall time, the waiters and the timed waits. An
    // advance takes it first and then each timed waiter's lock; a wait never
    // holds its own lock while it takes this one.
    mutable std::mutex m_lock;
    // Signalled on every advance and new waiter: sleeps and WaitForWaiters.
    mutable std::condition_variable m_changed;
    std::time_t m_wallStart;
    uint64_t m_wallStartTick = 0;
    bool m_autoAdvance = true;
    int m_waiters = 0;
    // An advance wakes exactly these.
    std::vector<Timed> m_timed;
};

// Installs a clock for the lifetime of the guard.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock) { SetClock(&clock); }
    ~ScopedClock() { SetClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

// Calendar fields from seconds since 1970 and back, without any time zone:
// for stamps that already count local time, such as the panel's records.
LocalTime LocalTimeFromEpoch(std::time_t seconds, uint16_t ms = 0);
std::time_t EpochFromLocalTime(const LocalTime& t);

// The wall clock's seconds since 1970 UTC as local time in the C library's
// time zone (TZ), and back. Both clocks show time through these.
LocalTime ToLocalTime(std::time_t utcSeconds, uint16_t ms = 0);
std::time_t FromLocalTime(const LocalTime& t);

}  // namespace platform
