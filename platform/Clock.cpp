#include "platform/Clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <time.h>

namespace platform {

namespace {
SystemClock g_systemClock;
std::atomic<Clock*> g_clock{&g_systemClock};

// Days from civil date, Howard Hinnant's algorithm.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}
}  // namespace

Clock& CurrentClock() { return *g_clock.load(); }

void SetClock(Clock* clock)
{
    g_clock.store(clock ? clock : &g_systemClock);
}

LocalTime LocalTimeFromEpoch(std::time_t seconds, uint16_t ms)
{
    int64_t days = seconds / 86400;
    int64_t rem = seconds % 86400;
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    // Civil from days.
    int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;

    LocalTime t;
    t.year = static_cast<uint16_t>(y);
    t.month = static_cast<uint16_t>(m);
    t.day = static_cast<uint16_t>(d);
    t.dayOfWeek = static_cast<uint16_t>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    t.hour = static_cast<uint16_t>(rem / 3600);
    t.minute = static_cast<uint16_t>((rem / 60) % 60);
    t.second = static_cast<uint16_t>(rem % 60);
    t.milliseconds = ms;
    return t;
}

std::time_t EpochFromLocalTime(const LocalTime& t)
{
    return static_cast<std::time_t>(DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 +
                                    t.minute * 60 + t.second);
}

LocalTime ToLocalTime(std::time_t utcSeconds, uint16_t ms)
{
    std::tm tm{};
    localtime_r(&utcSeconds, &tm);
    LocalTime t;
    t.year = static_cast<uint16_t>(tm.tm_year + 1900);
    t.month = static_cast<uint16_t>(tm.tm_mon + 1);
    t.day = static_cast<uint16_t>(tm.tm_mday);
    t.dayOfWeek = static_cast<uint16_t>(tm.tm_wday);
    t.hour = static_cast<uint16_t>(tm.tm_hour);
    t.minute = static_cast<uint16_t>(tm.tm_min);
    t.second = static_cast<uint16_t>(tm.tm_sec);
    t.milliseconds = ms;
    return t;
}

std::time_t FromLocalTime(const LocalTime& t)
{
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;  // let the zone say whether summer time applies
    return std::mktime(&tm);
}

std::time_t Clock::LocalSeconds() const { return EpochFromLocalTime(Now()); }

// ---- SystemClock

uint64_t SystemClock::TickCount64() const
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The monotonic clock as the kernel last stamped it (once a scheduler tick):
// the steady clock's own time base without asking the hardware, which costs
// over a hundred nanoseconds on some virtual machines.
uint64_t SystemClock::CoarseTickCount64() const
{
    timespec now{};
    if (::clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0)
        return TickCount64();
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

std::time_t SystemClock::Time() const { return std::time(nullptr); }

LocalTime SystemClock::Now() const
{
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t secs = system_clock::to_time_t(now);
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    return ToLocalTime(secs, static_cast<uint16_t>(ms));
}

void SystemClock::Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool SystemClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                            uint64_t deadlineTick, const std::function<bool()>& pred)
{
    using namespace std::chrono;
    if (deadlineTick == UINT64_MAX) {
        cv.wait(lock, pred);
        return true;
    }
    const uint64_t now = TickCount64();
    const auto deadline = steady_clock::now() + milliseconds(deadlineTick > now ? deadlineTick - now : 0);
    return cv.wait_until(lock, deadline, pred);
}

// ---- FakeClock

class FakeClock::InUse {
public:
    explicit InUse(const FakeClock& clock) : m_calls(clock.m_calls) { ++m_calls; }
    ~InUse() { --m_calls; }
    InUse(const InUse&) = delete;
    InUse& operator=(const InUse&) = delete;

private:
    std::atomic<int>& m_calls;
};

FakeClock::FakeClock(std::time_t wallStart) : m_wallStart(wallStart) {}

FakeClock::~FakeClock()
{
    if (&CurrentClock() == this)
        SetClock(nullptr);
    // A call under way returns through this clock's members (its lock, its
    // waits, this count): once they are freed it would run on in memory that
    // is no longer the clock's, now or at its next wake. That is a fault of
    // the test, which let the clock go before a thread that reads it.
    const int calls = m_calls.load();
    if (calls > 0) {
        std::fprintf(stderr,
                     "A FakeClock was destroyed while %d call%s on it %s still under way on another thread: "
                     "whatever owns a thread that reads the clock (a socket, a worker, a session) must be "
                     "stopped before the clock goes.\n",
                     calls, calls == 1 ? "" : "s", calls == 1 ? "was" : "were");
        std::fflush(stderr);
        std::abort();
    }
}

uint64_t FakeClock::TickCount64() const
{
    const InUse use(*this);
    return m_tick.load();
}

std::time_t FakeClock::Time() const
{
    const InUse use(*this);
    std::lock_guard lock(m_lock);
    return m_wallStart + static_cast<std::time_t>((m_tick.load() - m_wallStartTick) / 1000);
}

LocalTime FakeClock::Now() const
{
    const InUse use(*this);
    std::lock_guard lock(m_lock);
    const uint64_t elapsed = m_tick.load() - m_wallStartTick;
    return ToLocalTime(m_wallStart + static_cast<std::time_t>(elapsed / 1000),
                       static_cast<uint16_t>(elapsed % 1000));
}

void FakeClock::Sleep(uint32_t ms)
{
    const InUse use(*this);
    if (m_autoAdvance) {
        Advance(ms);
        return;
    }
    std::unique_lock lock(m_lock);
    const uint64_t deadline = m_tick.load() + ms;
    ++m_waiters;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_tick.load() >= deadline; });
    --m_waiters;
}

bool FakeClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                          uint64_t deadlineTick, const std::function<bool()>& pred)
{
    if (deadlineTick == UINT64_MAX) {
        // Neither this wait nor its end touches the clock.
        cv.wait(lock, pred);
        return true;
    }
    const InUse use(*this);
    // Only waits with a deadline count as parked on the clock. The wait is
    // noted with its own lock let go (an advance takes the clock's lock
    // first): an advance after the note wakes it under that lock, so the
    // tick it looks at below is never missed.
    lock.unlock();
    {
        std::lock_guard mine(m_lock);
        ++m_waiters;
        m_timed.push_back({lock.mutex(), &cv, deadlineTick});
        // Whoever waits for a parked waiter (WaitForWaiters) looks again.
        m_changed.notify_all();
    }
    lock.lock();
    cv.wait(lock, [&] { return pred() || m_tick.load() >= deadlineTick; });
    lock.unlock();
    {
        std::lock_guard mine(m_lock);
        --m_waiters;
        std::erase_if(m_timed, [&](const Timed& t) { return t.cv == &cv; });
    }
    lock.lock();
    return pred();
}

void FakeClock::Advance(uint64_t ms)
{
    const InUse use(*this);
    std::lock_guard lock(m_lock);
    m_tick += ms;
    m_changed.notify_all();
    for (const Timed& waiter : m_timed) {
        std::lock_guard theirs(*waiter.mutex);
        waiter.cv->notify_one();
    }
}

void FakeClock::SetWallTime(std::time_t seconds)
{
    const InUse use(*this);
    std::lock_guard lock(m_lock);
    m_wallStart = seconds;
    m_wallStartTick = m_tick.load();
}

void FakeClock::SetLocalTime(const LocalTime& t) { SetWallTime(FromLocalTime(t)); }

int FakeClock::Waiters() const
{
    const InUse use(*this);
    std::lock_guard lock(m_lock);
    return m_waiters;
}

bool FakeClock::WaitForWaiters(int n, uint32_t realTimeoutMs) const
{
    const InUse use(*this);
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(realTimeoutMs), [&] { return m_waiters >= n; });
}

bool FakeClock::WaitForWaiterUntil(uint64_t deadlineTick, uint32_t realTimeoutMs) const
{
    const InUse use(*this);
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(realTimeoutMs), [&] {
        return std::any_of(m_timed.begin(), m_timed.end(),
                           [&](const Timed& t) { return t.deadline >= deadlineTick; });
    });
}

}  // namespace platform
