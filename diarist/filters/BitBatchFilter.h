#pragma once

#include "diarist/filters/BatchFilterSteps.h"

#include <mutex>

// Starts a sampling job on an edge of a trigger bit; polled by the host.
class CBitBatchFilter : public CBatchFilterSteps {
public:
    // Shorter intervals are raised to this.
    static constexpr uint64_t kMinInterval = 500;

    CBitBatchFilter(uint8_t id, int repeatCount, const CDeviceInfo& trigger, uint8_t edge, uint64_t interval);
    // The job goes first: its thread may still report to this filter.
    ~CBitBatchFilter() override { m_job.reset(); }

    bool StartExec() override;
    bool _IsVerifiedStartCond() override;
    bool DoVerification() override;
    E_WatcherType GetType() const override { return WT_POLLED; }
    bool ClearExec() override;
    void StartFilter(platform::Event* stopEvent, LoggingThreadCounter* running) override;
    void SetActiveCond(uint8_t edge) override { m_trigger.SetEdge(edge); }

    const CDeviceInfo& GetTriggerDev() const { return m_trigger.Device(); }

private:
    CBitTrigger m_trigger;
    std::recursive_mutex m_lock;
    platform::Event* m_stop = nullptr;
    LoggingThreadCounter* m_counter = nullptr;
};
