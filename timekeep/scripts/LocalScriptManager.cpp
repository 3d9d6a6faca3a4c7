/*
 * Runs a screen's scripts on two threads: the verification thread queues conditions that fire, and
 * the execution thread pops, runs and re-arms them. m_status steers both loops, and three events
 * connect them: the execution event wakes the execution thread, the pause event holds parked
 * threads, and the notify event tells Suspend or Close that both have parked or ended. m_lock
 * guards the queue and the parking state. The condition list is read without it, so it may change
 * only while the threads are parked or gone.
 */
#include "timekeep/scripts/LocalScriptManager.h"

#include "kernit/project/FvrScreenMgr.h"
#include "platform/Clock.h"
#include "platform/SettingsKey.h"
#include "timekeep/scripts/Condition.h"

#include <QSettings>
#include <QString>

namespace {

enum Status : int { kNotStarted = 0, kRunning = 1, kSuspended = 2, kClosed = 3 };

constexpr uint32_t kVerifyPeriodMs = 10;

}  // namespace

CLocalScriptManager::~CLocalScriptManager()
{
    // A derived part is already destroyed here, so Close runs this class's empty DoFinishingJob; a
    // class that overrides it has to be closed earlier.
    if (HasThreads())
        CLocalScriptManager::Close();
    ClearCondObjList();
}

void CLocalScriptManager::Init()
{
    m_running = true;
    m_scanDrawing = false;
    m_status = kNotStarted;
}

void CLocalScriptManager::Resume()
{
    // Without conditions a suspended manager stays suspended, its threads still parked.
    if (m_conditions.empty())
        return;
    CreateEvents();
    Restart();
}

void CLocalScriptManager::Restart()
{
    // The notify event is still set from the last Suspend; left so, the next one would delete the
    // conditions without waiting for the threads.
    ResetNotifyEvent();
    ResetExecEvent();
    if (!HasThreads())
        _CreateThread();
    {
        std::lock_guard lock(m_lock);
        m_parkedCount = 0;
        m_status = kRunning;
    }
    // Opened last: a thread let through before the status is running would read the suspended
    // status and park again.
    SetPauseEvent();
}

void CLocalScriptManager::Suspend()
{
    if (m_status != kRunning)
        return;
    {
        std::lock_guard lock(m_lock);
        ResetPauseEvent();
        m_status = kSuspended;
        ResetConditions();
        // The execution thread may be waiting for work, so it is woken to read the new status and
        // park.
        SetExecEvent();
    }
    // Waits without m_lock, which both threads need in order to park. For the same reason the
    // caller must not hold LockExec, and an action must not call Suspend, since its own thread
    // could then never park.
    m_notifyEvent->Wait();
    ClearCondObjList();
    ClearExecObjQueue();
}

void CLocalScriptManager::Close()
{
    m_running = false;
    if (HasThreads()) {
        // Parked threads are woken into the loop they are about to leave.
        if (!m_pauseEvent->IsSet())
            Restart();
        {
            std::lock_guard lock(m_lock);
            // With a status other than running, GetExecObj leaves the execution event set, so the
            // execution thread cannot miss its wake-up.
            m_status = kSuspended;
            SetExecEvent();
            // A thread that reads the closing status parks; the open pause
            // event lets it through to its end at once.
            SetPauseEvent();
            ResetConditions();
        }
        m_notifyEvent->Wait();
        ClearExecObjQueue();
        // ClearExecObjQueue has just reset this event; it is set again so that a thread still
        // short of its end gets past the wait and can be joined.
        SetExecEvent();
        SetPauseEvent();
        SetNotifyEvent();
        _DeleteThread();
    }
    // The threads have ended but the conditions still exist, so an override can use them.
    DoFinishingJob();
    m_status = kClosed;
    ClearCondObjList();
    CloseEvents();
}

void CLocalScriptManager::InsertCondObj(CCondition* condition)
{
    if (condition)
        m_conditions.push_back(condition);
}

void CLocalScriptManager::ClearCondObjList()
{
    for (CCondition* condition : m_conditions)
        delete condition;
    m_conditions.clear();
}

void CLocalScriptManager::ResetConditions()
{
    for (CCondition* condition : m_conditions)
        condition->Reset();
}

void CLocalScriptManager::InsertExecObj(CCondition* condition)
{
    // Only queues the condition; the execution thread does not wake for it until the execution
    // event is set.
    std::lock_guard lock(m_lock);
    m_queue.push_back(condition);
}

CCondition* CLocalScriptManager::GetExecObj()
{
    std::lock_guard lock(m_lock);
    CCondition* first = nullptr;
    if (!m_queue.empty()) {
        first = m_queue.front();
        m_queue.pop_front();
    }
    // The emptiness test and the reset share the lock with the push and set in DoVerification, so
    // the signal for a new entry is not wiped. With two entries queued the event stays set after
    // the first pop and the loop comes straight back.
    if (m_queue.empty() && m_status == kRunning)
        ResetExecEvent();
    return first;
}

void CLocalScriptManager::ClearExecObjQueue()
{
    std::lock_guard lock(m_lock);
    ResetExecEvent();
    m_queue.clear();
}

void CLocalScriptManager::DoVerification()
{
    for (CCondition* condition : m_conditions) {
        if (!m_running || m_status != kRunning)
            return;
        if (condition->IsVerified(m_scanDrawing, platform::CurrentClock().TickCount())) {
            std::lock_guard lock(m_lock);
            m_queue.push_back(condition);
            SetExecEvent();
        }
    }
}

void CLocalScriptManager::DoExecution()
{
    CCondition* condition = GetExecObj();
    // A condition popped just as a suspend or close begins is neither run nor re-armed; it is
    // deleted with the list.
    if (!condition || m_status != kRunning)
        return;
    if (ScriptsAllowed())
        condition->Run();
    // Re-armed even when scripts are not allowed, or it could not fire again once they are. Doing
    // it after Run keeps a condition from being queued again while its actions run.
    condition->ReArm();
}

bool CLocalScriptManager::ScriptsAllowed()
{
    const CFvrScreenMgr* screens = CFvrScreenMgr::GetInstance();
    if (!screens || screens->IsScreenSyncMode())
        return false;
    // Read at every run, so that the setting applies from the next script on.
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tovu"),
                       QStringLiteral("Farview 2.10"));
    // A missing entry or text that is no number reads as 0, which keeps scripts off.
    return platform::ReadSetting(settings, QStringLiteral("Option/ExcuteLocalScript"), 0).toInt() !=
           0;
}

bool CLocalScriptManager::PauseFilter(bool parked)
{
    std::lock_guard lock(m_lock);
    m_verifyParked = parked;
    // Whichever thread parks second sets the event, so the order of parking does not matter.
    if (parked && m_execParked)
        SetNotifyEvent();
    return parked;
}

bool CLocalScriptManager::PauseExec(bool parked)
{
    std::lock_guard lock(m_lock);
    m_execParked = parked;
    if (parked && m_verifyParked)
        SetNotifyEvent();
    return parked;
}

void CLocalScriptManager::AddPauseThreadCount()
{
    std::lock_guard lock(m_lock);
    if (++m_parkedCount == 2)
        SetNotifyEvent();
}

void CLocalScriptManager::VerificationLoop()
{
    // A private event that is never set: a 10 ms timer on the process clock.
    platform::Event timer(true, false);
    while (m_running) {
        // One reading decides the whole pass. A new thread may still see the not-started status,
        // as Restart sets running after creating it, and then just waits 10 ms.
        const int status = m_status;
        if (status == kRunning) {
            DoVerification();
            timer.Wait(kVerifyPeriodMs);
        } else if (status == kSuspended) {
            PauseFilter(true);
            m_pauseEvent->Wait();
            PauseFilter(false);
        } else {
            timer.Wait(kVerifyPeriodMs);
        }
    }
    AddPauseThreadCount();
}

void CLocalScriptManager::ExecutionLoop()
{
    while (m_running) {
        m_execEvent->Wait();
        const int status = m_status;
        if (status == kRunning) {
            DoExecution();
        } else if (status == kSuspended && m_running) {
            PauseExec(true);
            m_pauseEvent->Wait();
            PauseExec(false);
        }
    }
    AddPauseThreadCount();
}

void CLocalScriptManager::_CreateThread()
{
    m_verifyThread = std::make_unique<platform::Thread>([this] { VerificationLoop(); });
    m_execThread = std::make_unique<platform::Thread>([this] { ExecutionLoop(); });
}

void CLocalScriptManager::_DeleteThread()
{
    // Joined without m_lock, because each thread takes it in AddPauseThreadCount on its way out.
    for (std::unique_ptr<platform::Thread>* thread : {&m_verifyThread, &m_execThread}) {
        if (*thread) {
            (*thread)->join();
            thread->reset();
        }
    }
}

void CLocalScriptManager::CreateEvents()
{
    if (!m_notifyEvent)
        m_notifyEvent = std::make_unique<platform::Event>(true, false);
    // Starts open, as no thread is parked yet; Close takes a closed pause event as the sign that
    // threads have to be woken. Existing events are kept, since parked threads wait on them.
    if (!m_pauseEvent)
        m_pauseEvent = std::make_unique<platform::Event>(true, true);
    if (!m_execEvent)
        m_execEvent = std::make_unique<platform::Event>(true, false);
}

void CLocalScriptManager::CloseEvents()
{
    m_notifyEvent.reset();
    m_pauseEvent.reset();
    m_execEvent.reset();
}

void CLocalScriptManager::Signal(const std::unique_ptr<platform::Event>& event, bool set)
{
    // Before the first Resume and after Close there are no events, and setting or resetting one
    // does nothing.
    if (!event)
        return;
    if (set)
        event->Set();
    else
        event->Reset();
}
