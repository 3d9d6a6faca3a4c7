#pragma once

#include "diarist/filters/BatchFilterSteps.h"
#include "diarist/filters/LoggingSchedule.h"
#include "platform/Event.h"
#include "platform/SpareThreads.h"

#include <ctime>

// Starts a sampling job at calendar times. Runs its own thread once the host
// starts it: every 200 ms it tests the time and, while ready, starts the job.
class CTimeBatchFilter : public CBatchFilterSteps {
public:
    static constexpr uint32_t kPollWait = 200;

    CTimeBatchFilter(uint8_t id, int repeatCount, const LoggingSchedule& schedule, uint64_t interval);
    // Ends the thread first, then the job.
    ~CTimeBatchFilter() override;

    bool StartExec() override;
    bool _IsVerifiedStartCond() override { return true; }
    bool DoVerification() override;
    E_WatcherType GetType() const override { return WT_THREAD; }
    void StartFilter(platform::Event* stopEvent, LoggingThreadCounter* running) override;

    const LoggingSchedule& GetSchedule() const { return m_schedule; }
    bool IsRunning() const { return m_running; }
    // How many times the thread has tested the time.
    uint64_t GetPollCount() const { return m_polls; }

private:
    void Run();
    bool TimeFires();

    LoggingSchedule m_schedule;
    std::time_t m_lastFired;
    platform::Event* m_stop = nullptr;
    LoggingThreadCounter* m_counter = nullptr;
    platform::Event m_ownStop{true, false};
    std::atomic<bool> m_running{true};
    std::atomic<uint64_t> m_polls{0};
    platform::Thread m_thread;
};
