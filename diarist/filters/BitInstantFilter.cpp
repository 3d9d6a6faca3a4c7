/*
 * Samples on a trigger edge in two steps: DoVerification reads the trigger and notes an accepted
 * edge in m_triggered, then Execute takes the sample on the caller's thread. DoVerification has to
 * run first in each round.
 */
#include "diarist/filters/BitInstantFilter.h"

#include "diarist/exec/LoggingExec.h"

CBitInstantFilter::CBitInstantFilter(uint8_t id, int repeatCount, const CDeviceInfo& trigger, uint8_t edge)
    : CLoggingFilter(id, WT_POLLED, repeatCount), m_trigger(trigger, edge)
{
}

bool CBitInstantFilter::_IsVerifiedStartCond()
{
    // True lets edge 2 fire on a change either way; with false, edge 2 would not fire.
    const bool fired = m_trigger.Fired(true);
    m_triggerValid = m_trigger.IsValid();
    return fired;
}

bool CBitInstantFilter::DoVerification()
{
    if (!MayStart(_IsVerifiedStartCond()))
        return false;
    m_triggered = true;
    return true;
}

bool CBitInstantFilter::StartExec()
{
    if (!m_job || !m_job->Sample())
        return false;
    m_ready = true;
    m_busy = false;
    return true;
}

void CBitInstantFilter::Execute()
{
    if (!m_triggered || !m_job)
        return;
    if (!m_job->IsStarted())
        m_job->Start(m_repeat);
    // Only a successful sample uses up a repeat. The noted edge is dropped either way, so a failed
    // sample is not tried again before the next edge.
    if (StartExec()) {
        m_job->DecreaseRepeatCnt();
        if (m_job->GetRepeatCnt() == 0)
            FinishExec(true);
    }
    m_triggered = false;
}

bool CBitInstantFilter::AbortExec()
{
    return FinishExec(true);
}

bool CBitInstantFilter::FinishExec(bool stop)
{
    if (!m_busy)
        return false;
    if (stop && m_job)
        m_job->Stop();
    if (!_SetControlDevVal(CDT_BUSY, 0))
        return false;
    m_ready = false;
    m_busy = false;
    m_finished = true;
    return true;
}

bool CBitInstantFilter::ClearExec()
{
    if (m_job)
        m_job->Clear();
    _SetControlDevVal(CDT_BUSY, 0);
    if (!_SetControlDevVal(CDT_FULL, 0))
        return false;
    m_ready = true;
    m_busy = false;
    m_finished = false;
    return true;
}
