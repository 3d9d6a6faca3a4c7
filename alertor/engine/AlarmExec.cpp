/*
 * Runs queued alarm actions one at a time on a worker thread. Insert queues an action and sets an
 * event; Run wakes, takes the front action, executes it and deletes it. Init must come before
 * Start, because the loop ends at once while the running flag is false.
 */
#include "alertor/engine/AlarmExec.h"

#include "alertor/engine/AlarmAction.h"

kernit::SingletonSlot<CAlarmExec> CAlarmExec::t_pAlarmExec;

CAlarmExec* CAlarmExec::Instance()
{
    return t_pAlarmExec.Instance([] { return new CAlarmExec; });
}

CAlarmExec::~CAlarmExec()
{
    Stop();
    t_pAlarmExec.Forget(this);
}

void CAlarmExec::Init() { m_running = true; }

void CAlarmExec::Start()
{
    if (m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_lock);
        // Actions inserted before Start had no event to set, so it starts out set if the queue
        // holds any.
        m_event = std::make_unique<platform::Event>(true, !m_queue.empty());
    }
    m_thread = platform::Thread([this] { Run(); });
}

void CAlarmExec::Stop()
{
    if (m_event) {
        // Cleared before the event is set, so the woken worker sees it and leaves.
        m_running = false;
        m_event->Set();
    }
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard lock(m_lock);
    m_event.reset();
    m_queue.clear();
}

void CAlarmExec::Insert(CAlarmAction* action)
{
    std::lock_guard lock(m_lock);
    m_queue.emplace_back(action);
    if (m_event)
        m_event->Set();
}

CAlarmAction* CAlarmExec::GetActionObj()
{
    std::lock_guard lock(m_lock);
    CAlarmAction* action = nullptr;
    if (!m_queue.empty()) {
        action = m_queue.front().release();
        m_queue.pop_front();
    }
    // Reset under the lock Insert holds, or an action added after the check could lie unnoticed.
    if (m_queue.empty() && m_event)
        m_event->Reset();
    return action;
}

size_t CAlarmExec::GetQueuedCount()
{
    std::lock_guard lock(m_lock);
    return m_queue.size();
}

void CAlarmExec::Run()
{
    while (m_running) {
        m_event->Wait();
        if (!m_running)
            break;
        std::unique_ptr<CAlarmAction> action(GetActionObj());
        if (action)
            action->Execute();
    }
}
