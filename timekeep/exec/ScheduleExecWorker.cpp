/*
 * Runs the actions of due schedules on one thread, fed by a queue of action lists. Init must come
 * before Start, since Run leaves its loop as soon as m_running is false. Insert adds a list and
 * its schedule id and sets the event; Run takes the list, executes it and only then drops the id.
 * So m_ids covers queued and running schedules, while m_queue holds just the waiting ones.
 */
#include "timekeep/exec/ScheduleExecWorker.h"

#include "timekeep/exec/ScheduleExec.h"

#include <algorithm>

platform::SingletonSlot<CScheduleExecWorker> CScheduleExecWorker::t_pWorker;

CScheduleExecWorker* CScheduleExecWorker::Instance()
{
    return t_pWorker.Instance([] { return new CScheduleExecWorker; });
}

CScheduleExecWorker::~CScheduleExecWorker()
{
    Stop();
    t_pWorker.Forget(this);
}

void CScheduleExecWorker::Init() { m_running = true; }

void CScheduleExecWorker::Start()
{
    if (m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_lock);
        // Lists queued before the start are not left waiting for the next one.
        m_event = std::make_unique<platform::Event>(true, !m_ids.empty());
    }
    m_thread = platform::Thread([this] { Run(); });
}

void CScheduleExecWorker::Stop()
{
    // The flag is cleared before the event is set, so the woken thread sees it and leaves.
    if (m_event) {
        m_running = false;
        m_event->Set();
    }
    // Joined without m_lock, which the thread itself may need to finish its round; the event goes
    // only afterwards, as Run uses it unlocked.
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard lock(m_lock);
    m_event.reset();
    m_queue.clear();
    m_ids.clear();
}

void CScheduleExecWorker::Insert(uint16_t scheduleId, ActionList* actions)
{
    std::lock_guard lock(m_lock);
    // While schedule 7 runs, its list has left m_queue but 7 is still in m_ids, so a second firing
    // is dropped here.
    if (std::find(m_ids.begin(), m_ids.end(), scheduleId) != m_ids.end())
        return;
    m_ids.push_back(scheduleId);
    m_queue.push_back(actions);
    if (m_event)
        m_event->Set();
}

CScheduleExecWorker::ActionList* CScheduleExecWorker::GetActionObjs()
{
    std::lock_guard lock(m_lock);
    if (m_queue.empty())
        return nullptr;
    ActionList* actions = m_queue.front();
    m_queue.pop_front();
    return actions;
}

void CScheduleExecWorker::RemoveFirstScheduleID()
{
    std::lock_guard lock(m_lock);
    if (!m_ids.empty())
        m_ids.pop_front();
    // Test and Reset share one lock with Insert's push and Set; otherwise an id added in between
    // would lose its wake-up.
    if (m_ids.empty() && m_event)
        m_event->Reset();
}

std::vector<uint16_t> CScheduleExecWorker::GetQueuedIDs()
{
    std::lock_guard lock(m_lock);
    return {m_ids.begin(), m_ids.end()};
}

void CScheduleExecWorker::Run()
{
    while (m_running) {
        m_event->Wait();
        if (!m_running)
            break;
        ActionList* actions = GetActionObjs();
        if (!actions)
            continue;
        if (!RunActions(*actions))
            return;
        RemoveFirstScheduleID();
    }
}

bool CScheduleExecWorker::RunActions(const ActionList& actions)
{
    for (CScheduleExec* action : actions) {
        if (!action)
            break;  // an action the record did not describe ends the list
        if (!m_running)
            return false;
        action->Execute();
    }
    return true;
}
