/*
 * Runs the polling thread that starts a sampling job when its scheduled time comes. StartFilter
 * launches Run, which asks TimeFires on each pass and, if the filter is ready, goes through
 * DoVerification to StartExec. The host's event, m_ownStop or a false m_running ends the loop.
 */
#include "diarist/filters/TimeBatchFilter.h"

#include "diarist/exec/LoggingExec.h"

#include <array>

// The last firing is set an hour back, so the present second does not count as already used.
CTimeBatchFilter::CTimeBatchFilter(uint8_t id, int repeatCount, const LoggingSchedule& schedule, uint64_t interval)
    : CBatchFilterSteps(id, WT_THREAD, repeatCount, interval), m_schedule(schedule),
      m_lastFired(platform::CurrentClock().LocalSeconds() - 3600)
{
}

CTimeBatchFilter::~CTimeBatchFilter()
{
    m_running = false;
    // Wakes the wait at once. The thread uses m_job, so it must be joined before the job goes.
    m_ownStop.Set();
    if (m_thread.joinable())
        m_thread.join();
    m_job.reset();
}

bool CTimeBatchFilter::StartExec()
{
    if (!m_job || !m_job->IsJobOK())
        return false;
    // Busy before the job starts: a short job can end before Start returns,
    // and its end must not be overwritten after it.
    const bool written = _SetControlDevVal(CDT_BUSY, 1);
    if (written) {
        m_ready = false;
        m_busy = true;
    }
    m_job->Start(m_repeat);
    return written;
}

bool CTimeBatchFilter::DoVerification()
{
    IsAbortReq();
    if (m_abortLevel)
        return false;
    return StartExec();
}

bool CTimeBatchFilter::TimeFires()
{
    if (!m_schedule.IsKnownKind()) {
        // An unknown kind ends the thread: Run sees the flag and leaves without waiting.
        m_running = false;
        return false;
    }
    return m_schedule.Matches(platform::CurrentClock().LocalSeconds(), m_lastFired);
}

void CTimeBatchFilter::StartFilter(platform::Event* stopEvent, LoggingThreadCounter* running)
{
    if (m_thread.joinable())
        return;
    m_stop = stopEvent;
    m_counter = running;
    m_thread = platform::Thread([this] { Run(); });
}

// The host's stop event ends the thread, and so does this filter's own end.
void CTimeBatchFilter::Run()
{
    if (m_counter)
        ++*m_counter;
    std::array<platform::Event*, 2> events{&m_ownStop, m_stop ? m_stop : &m_ownStop};
    while (m_running) {
        // TimeFires is asked even while busy: a start time that passes during a job is used up,
        // not kept for later.
        if (TimeFires() && m_ready)
            DoVerification();
        ++m_polls;
        if (!m_running || platform::Event::WaitMultiple(events, false, kPollWait) != platform::kWaitTimeout)
            break;
    }
    if (m_counter)
        --*m_counter;
}
