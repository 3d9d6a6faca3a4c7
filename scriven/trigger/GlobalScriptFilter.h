#pragma once

#include "include/DeviceInfo.h"

#include <cstdint>
#include <memory>

class STKMC;

// The watcher of one global script: each poll runs the script on the polling
// thread when its trigger bit changed in the chosen direction, or at most
// every 50 ms when the trigger is the 25 ms pulse bit. With the script-timing
// bit on, each poll keeps the longest time it took in the script's timing word.
class CGlobalScriptFilter {
public:
    enum E_WatcherType : int32_t { WT_POLLED = 0 };
    static constexpr uint8_t kRising = 1;
    static constexpr uint8_t kFalling = 2;

    CGlobalScriptFilter(uint16_t index, uint16_t scriptKey, CDeviceInfo trigger);
    virtual ~CGlobalScriptFilter();
    CGlobalScriptFilter(const CGlobalScriptFilter&) = delete;
    CGlobalScriptFilter& operator=(const CGlobalScriptFilter&) = delete;

    // One poll; false always (what running the script answers).
    virtual bool DoVerification();
    virtual int32_t GetType() const { return m_nWatcherType; }
    virtual void SetActiveCond(uint8_t condition) { m_nActiveCond = condition; }

protected:
    // Runs the script once on the filter's machine.
    virtual bool _Execute();
    // One edge test of the trigger: true when the script is to run.
    virtual bool _IsVerifiedStartCond();
    // One byte of the trigger from the shared store, with the read's status.
    virtual uint8_t ReadTrigger(uint8_t& byte);

private:
    bool PeriodicDue(uint64_t now);
    void KeepRunTime(uint64_t started);

    uint16_t m_nIndex;
    uint16_t m_nScriptKey;
    int32_t m_nWatcherType = WT_POLLED;
    CDeviceInfo m_Trigger;
    uint8_t m_nPrevState = 0;
    uint8_t m_nActiveCond = 0;
    uint8_t m_bPrevValid = 0;
    uint8_t m_bPeriodic = 0;
    int64_t m_nLastRun = -1;
    std::unique_ptr<STKMC> m_pMachine;
};
