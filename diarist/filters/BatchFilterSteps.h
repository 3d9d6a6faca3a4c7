#pragma once

#include "diarist/filters/LoggingFilter.h"

// The steps the two batch triggers share: their job runs on its own thread
// and ends by finishing, an abort or a completed backup.
class CBatchFilterSteps : public CLoggingFilter {
public:
    void UpdateExecInterval() override;
    bool AbortExec() override;
    bool FinishExec(bool stop) override;
    bool ClearExec() override;

    // The interval between samples, in ms.
    uint64_t GetInterval() const { return m_interval; }

protected:
    CBatchFilterSteps(uint8_t id, E_WatcherType type, int repeatCount, uint64_t interval)
        : CLoggingFilter(id, type, repeatCount), m_interval(interval)
    {
    }

    // Busy goes off and, when it did, the filter is ready again and finished.
    bool EndJob(bool stopJob);

    uint64_t m_interval;
};
