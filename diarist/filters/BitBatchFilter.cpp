#include "diarist/filters/BitBatchFilter.h"

#include "diarist/exec/LoggingExec.h"

#include <algorithm>

CBitBatchFilter::CBitBatchFilter(uint8_t id, int repeatCount, const CDeviceInfo& trigger, uint8_t edge,
                                 uint64_t interval)
    : CBatchFilterSteps(id, WT_POLLED, repeatCount, std::max(interval, kMinInterval)), m_trigger(trigger, edge)
{
}

void CBitBatchFilter::StartFilter(platform::Event* stopEvent, LoggingThreadCounter* running)
{
    m_stop = stopEvent;
    m_counter = running;
}

bool CBitBatchFilter::_IsVerifiedStartCond()
{
    const bool fired = m_trigger.Fired(false);
    m_triggerValid = m_trigger.IsValid();
    return fired;
}

// The trigger is read on every poll, so an edge that came while a job ran
// is not taken for a new one afterwards.
bool CBitBatchFilter::DoVerification()
{
    return MayStart(_IsVerifiedStartCond()) && StartExec();
}

bool CBitBatchFilter::StartExec()
{
    if (!m_job || !m_job->IsJobOK() || m_job->IsStarted())
        return false;
    // Busy before the job starts: a short job can end before Start returns,
    // and its end (ready again, busy bit 0) must not be overwritten after it.
    m_ready = false;
    m_busy = true;
    const bool written = _SetControlDevVal(CDT_BUSY, 1);
    if (!m_job->Start(m_repeat)) {
        m_ready = true;
        m_busy = false;
        return _SetControlDevVal(CDT_BUSY, 0);
    }
    return written;
}

bool CBitBatchFilter::ClearExec()
{
    std::lock_guard lock(m_lock);
    return CBatchFilterSteps::ClearExec();
}
