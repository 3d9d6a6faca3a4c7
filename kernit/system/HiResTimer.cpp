/*
 * Measures the time between Start and Stop in nanosecond counts of the monotonic clock, which does
 * not jump when the system time is set. Without a counter both calls change nothing.
 */
#include "kernit/system/HiResTimer.h"

#include <time.h>

namespace {
constexpr uint64_t kNanosecondsPerSecond = 1000000000;
}

CHiResTimer::CHiResTimer()
    : CHiResTimer(0)
{
    timespec resolution {};
    if (clock_getres(CLOCK_MONOTONIC, &resolution) == 0) {
        m_frequency = kNanosecondsPerSecond;
        m_hasCounter = true;
    }
}

CHiResTimer::CHiResTimer(uint64_t frequency)
    : m_hasCounter(frequency != 0)
    , m_frequency(frequency)
{
}

bool CHiResTimer::ReadCounter(uint64_t& count)
{
    timespec now {};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return false;
    // 2 s and 5 ns give 2000000005.
    count = uint64_t(now.tv_sec) * kNanosecondsPerSecond + uint64_t(now.tv_nsec);
    return true;
}

void CHiResTimer::Reset()
{
    m_start = m_stop = 0;
}

void CHiResTimer::Start()
{
    if (m_hasCounter)
        ReadCounter(m_start);
}

void CHiResTimer::Stop()
{
    if (m_hasCounter)
        ReadCounter(m_stop);
}

float CHiResTimer::GetElapsedSeconds() const
{
    // After a new Start the old stop count lies below the start; the unsigned difference would
    // wrap.
    if (!m_hasCounter || m_frequency == 0 || m_stop < m_start)
        return 0.0f;
    return float(double(m_stop - m_start) / double(m_frequency));
}
