#pragma once

#include "diarist/exec/LoggingExec.h"
#include "platform/Event.h"
#include "platform/SpareThreads.h"

#include <condition_variable>
#include <mutex>

// The job of the batch triggers: once started it samples on its own thread,
// the first sample at once and then one each interval, until its repeat
// count is used up, its ring fills without looping, or it is stopped.
class CBatchLoggingExec : public CLoggingExec {
public:
    CBatchLoggingExec(uint8_t id, CLoggingFilter* filter, bool clearAfterBackup, bool mail);
    // Ends the sampling thread (a sample in progress finishes first).
    ~CBatchLoggingExec() override;

    bool Sample() override;
    // Refused when already started or when the ring is full and does not loop.
    bool Start(int repeatCount) override;
    // Waits until a sample in progress has finished.
    bool Stop() override;
    bool Clear() override;
    void SetInterval(uint64_t milliseconds) override { m_interval = milliseconds; }
    uint64_t GetInterval() const { return m_interval; }

    virtual void LockJob() { m_jobLock.lock(); }
    virtual void UnlockJob() { m_jobLock.unlock(); }

protected:
    void ClearAfterBackup() override;

private:
    void Run();
    // Waits one interval, or less when the job is woken; an interval longer
    // than one wait can last is waited in steps.
    void WaitInterval();
    void SetSampling(bool sampling);
    void Finish();

    std::atomic<uint64_t> m_interval{0};
    std::recursive_mutex m_jobLock;
    platform::Event m_wake{false, false};
    platform::Thread m_thread;
    std::atomic<bool> m_running{true};
    std::mutex m_samplingLock;
    std::condition_variable m_samplingDone;
    bool m_sampling = false;
};
