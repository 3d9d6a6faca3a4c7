#pragma once

#include "kernit/system/Singleton.h"
#include "platform/Event.h"
#include "platform/SpareThreads.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

class CAlarmAction;

// The alarm worker: one queue and one thread that runs the alarm actions one
// after the other, so the flow and system stores and the count devices are
// written by this thread alone. Actions still queued when it stops are
// deleted without being run.
class CAlarmExec {
public:
    static CAlarmExec* Instance();
    static CAlarmExec* GetInstance() { return t_pAlarmExec.GetInstance(); }
    static void ResetForTesting() { t_pAlarmExec.ResetForTesting(); }

    ~CAlarmExec();
    CAlarmExec(const CAlarmExec&) = delete;
    CAlarmExec& operator=(const CAlarmExec&) = delete;

    void Init();
    void Start();
    void Stop();
    // The queue takes the action over; a null one is skipped by the worker.
    void Insert(CAlarmAction* action);
    CAlarmAction* GetActionObj();
    platform::Event* GetEventHandle() { return m_event.get(); }
    bool GetRunningOK() const { return m_running; }
    size_t GetQueuedCount();

private:
    CAlarmExec() = default;
    void Run();

    static kernit::SingletonSlot<CAlarmExec> t_pAlarmExec;

    std::deque<std::unique_ptr<CAlarmAction>> m_queue;
    std::mutex m_lock;
    platform::Thread m_thread;
    std::unique_ptr<platform::Event> m_event;
    std::atomic<bool> m_running{false};
};
