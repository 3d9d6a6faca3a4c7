/*
 * Ends or clears a batch filter's job. The state flags change only after the deciding control bit
 * was written: busy when a job ends, full when it is cleared.
 */
#include "diarist/filters/BatchFilterSteps.h"

#include "diarist/exec/LoggingExec.h"

void CBatchFilterSteps::UpdateExecInterval()
{
    if (m_job)
        m_job->SetInterval(m_interval);
}

bool CBatchFilterSteps::EndJob(bool stopJob)
{
    if (stopJob && m_job)
        m_job->Stop();
    // A busy device that is not in use counts as written, so the flags then change at once.
    const bool written = _SetControlDevVal(CDT_BUSY, 0);
    if (written) {
        m_ready = true;
        m_busy = false;
        m_finished = true;
    }
    return written;
}

bool CBatchFilterSteps::AbortExec()
{
    return m_busy ? EndJob(true) : false;
}

bool CBatchFilterSteps::FinishExec(bool stop)
{
    return EndJob(stop);
}

bool CBatchFilterSteps::ClearExec()
{
    if (m_job)
        m_job->Clear();
    _SetControlDevVal(CDT_BUSY, 0);
    const bool written = _SetControlDevVal(CDT_FULL, 0);
    if (written) {
        m_ready = true;
        m_busy = false;
        m_finished = false;
    }
    return written;
}
