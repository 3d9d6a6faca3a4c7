/*
 * Declares the polled trigger that samples per edge instead of per interval.
 */
#pragma once

#include "diarist/filters/LoggingFilter.h"

// Records one sample for each edge of a trigger bit; polled by the host.
class CBitInstantFilter : public CLoggingFilter {
public:
    CBitInstantFilter(uint8_t id, int repeatCount, const CDeviceInfo& trigger, uint8_t edge);

    bool StartExec() override;
    bool _IsVerifiedStartCond() override;
    // SetLoggingExecObj calls this for each job it takes over; there is no interval to hand on
    // here.
    void UpdateExecInterval() override {}
    bool DoVerification() override;
    void Execute() override;
    E_WatcherType GetType() const override { return WT_POLLED; }
    bool AbortExec() override;
    bool FinishExec(bool stop) override;
    bool ClearExec() override;
    void SetActiveCond(uint8_t edge) override { m_trigger.SetEdge(edge); }

    const CDeviceInfo& GetTriggerDev() const { return m_trigger.Device(); }

private:
    CBitTrigger m_trigger;
    // Carries an accepted edge from DoVerification to Execute, which clears it.
    std::atomic<bool> m_triggered{false};
};
