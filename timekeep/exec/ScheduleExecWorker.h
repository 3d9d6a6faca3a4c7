#pragma once

#include "platform/Event.h"
#include "platform/SingletonSlot.h"
#include "platform/SpareThreads.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class CScheduleExec;

// The one thread that runs due schedules' actions, one schedule at a time in
// the order they fired. The queue holds the schedules' own action lists (the
// schedules keep owning them). A schedule whose earlier run is still queued
// or running is not queued again, so its actions never run twice at once.
class CScheduleExecWorker {
public:
    using ActionList = std::vector<CScheduleExec*>;

    static CScheduleExecWorker* Instance();
    static CScheduleExecWorker* GetInstance() { return t_pWorker.GetInstance(); }
    static void ResetForTesting() { t_pWorker.ResetForTesting(); }

    ~CScheduleExecWorker();
    CScheduleExecWorker(const CScheduleExecWorker&) = delete;
    CScheduleExecWorker& operator=(const CScheduleExecWorker&) = delete;

    void Init();
    // Makes the queue event and the thread; again after Stop, a new pair.
    void Start();
    // Ends the thread after its current action and empties the queue.
    void Stop();

    // Ignored while the schedule's earlier run is queued or running.
    void Insert(uint16_t scheduleId, ActionList* actions);
    // The first queued list, taken off the queue; null when none.
    ActionList* GetActionObjs();
    // The running schedule's id is done: the event rests once no id is left.
    void RemoveFirstScheduleID();

    platform::Event* GetEventHandle() { return m_event.get(); }
    bool GetRunningOK() const { return m_running; }
    // Ids of the schedules queued or running, first the one running.
    std::vector<uint16_t> GetQueuedIDs();

private:
    CScheduleExecWorker() = default;
    void Run();
    // Runs the list up to its first empty slot; false when the worker stopped.
    bool RunActions(const ActionList& actions);

    static platform::SingletonSlot<CScheduleExecWorker> t_pWorker;

    std::deque<ActionList*> m_queue;
    std::deque<uint16_t> m_ids;
    std::mutex m_lock;
    std::unique_ptr<platform::Event> m_event;
    platform::Thread m_thread;
    std::atomic<bool> m_running{false};
};
