#pragma once

#include "platform/Event.h"
#include "platform/SpareThreads.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class CCondition;

// Runs the scripts bound to the screen on show: a verification thread tests
// every condition every 10 ms, and an execution thread runs the actions of
// each condition that fired, one at a time in firing order, and re-arms it.
// Scripts run only while the program's profile entry "ExcuteLocalScript"
// (section "Option", default 0) is not 0 and screen synchronisation is off;
// gated conditions still fire and are re-armed.
//
// Status: 0 not started, 1 running, 2 suspended or closing, 3 closed. While
// suspended both threads are parked on the pause event.
//
// Calling order: construct, Init; conditions (InsertCondObj, or the screen's
// through CLocalScriptFactory) and Resume; Suspend before the screen is
// rebuilt (the conditions go), new conditions and Resume; Close when the
// screen is left. A closed manager starts again with Init.
class CLocalScriptManager {
public:
    CLocalScriptManager() = default;
    // Closes a manager whose threads still run.
    virtual ~CLocalScriptManager();
    CLocalScriptManager(const CLocalScriptManager&) = delete;
    CLocalScriptManager& operator=(const CLocalScriptManager&) = delete;

    virtual void Init();
    virtual void Close();
    // Starts (or, once suspended, restarts) both threads; nothing without conditions.
    virtual void Resume();
    // Parks both threads and deletes the conditions; only while running.
    virtual void Suspend();
    virtual void DoFinishingJob() {}

    void SetRunningOK(bool running) { m_running = running; }
    bool GetRunningOK() const { return m_running; }
    void SetScanDrawing(bool drawing) { m_scanDrawing = drawing; }
    bool GetScanDrawing() const { return m_scanDrawing; }
    int GetCurrentStatus() const { return m_status; }

    void LockExec() { m_lock.lock(); }
    void UnlockExec() { m_lock.unlock(); }

    // Conditions, tested in insertion order; the manager owns them. The list
    // changes only while the threads are parked or not running.
    void InsertCondObj(CCondition* condition);
    void ClearCondObjList();
    size_t GetCondObjCount() const { return m_conditions.size(); }
    CCondition* GetCondObj() const { return nullptr; }

    // The execution queue.
    void InsertExecObj(CCondition* condition);
    // Pops the first; once the queue is empty while running, the execution
    // event rests.
    CCondition* GetExecObj();
    void ClearExecObjQueue();

    // One pass of the verification thread: every condition that fires now
    // goes to the execution queue.
    void DoVerification();
    // One step of the execution thread: the first queued condition's actions
    // run (when scripts may run) and it is re-armed.
    void DoExecution();
    // Whether screen scripts may run now: the profile entry and screen synchronisation.
    static bool ScriptsAllowed();

    // Park a thread; the notify event is set once both are parked.
    bool PauseFilter(bool parked);
    bool PauseExec(bool parked);
    // A thread ended; at 2 the notify event is set.
    void AddPauseThreadCount();

    void SetExecEvent() { Signal(m_execEvent, true); }
    void ResetExecEvent() { Signal(m_execEvent, false); }
    platform::Event* GetExecEvent() const { return m_execEvent.get(); }
    void SetNotifyEvent() { Signal(m_notifyEvent, true); }
    void ResetNotifyEvent() { Signal(m_notifyEvent, false); }
    platform::Event* GetNotifyEvent() const { return m_notifyEvent.get(); }
    void SetPauseEvent() { Signal(m_pauseEvent, true); }
    void ResetPauseEvent() { Signal(m_pauseEvent, false); }
    platform::Event* GetPauseEvent() const { return m_pauseEvent.get(); }

    bool HasThreads() const { return m_verifyThread != nullptr; }

protected:
    // Resets every condition (its actions marked stopped).
    void ResetConditions();
    const std::vector<CCondition*>& Conditions() const { return m_conditions; }

private:
    void _CreateThread();
    void _DeleteThread();
    void CreateEvents();
    void CloseEvents();
    // Wakes parked threads into status 1 with fresh events, as Resume does.
    void Restart();
    void VerificationLoop();
    void ExecutionLoop();
    static void Signal(const std::unique_ptr<platform::Event>& event, bool set);

    std::recursive_mutex m_lock;
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_scanDrawing{false};
    std::atomic<int> m_status{0};
    int m_parkedCount = 0;        // under m_lock
    bool m_verifyParked = false;  // under m_lock
    bool m_execParked = false;    // under m_lock
    std::unique_ptr<platform::Event> m_notifyEvent;
    std::unique_ptr<platform::Event> m_pauseEvent;
    std::unique_ptr<platform::Event> m_execEvent;
    std::unique_ptr<platform::Thread> m_verifyThread;
    std::unique_ptr<platform::Thread> m_execThread;
    std::vector<CCondition*> m_conditions;
    std::deque<CCondition*> m_queue;  // under m_lock
};
