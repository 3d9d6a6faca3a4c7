/*
 * Runs command tokens through a current state while commands, timers and posted transitions share
 * the machine under one recursive lock. ReceiveData stops the idle timer, gives the token to the
 * current state, moves to the next state it named, repeats if the token was handed on, and then
 * starts the idle timer again. Work given to AfterUnlock waits until the thread's outermost lock
 * holder lets go. Timers sit in a map under a second lock and are started and killed on the
 * object's own thread. Hold and Release touch only atomics, so they do not wait for a running
 * command.
 */
#include "linkwell/session/AbstractStatemachine.h"

#include "kernit/system/CommUtility.h"
#include "linkwell/services/CommManager.h"
#include "platform/Clock.h"
#include "platform/QtPoster.h"

#include <QMetaObject>
#include <QThread>
#include <QTimerEvent>

#include <algorithm>

class CAbstractStatemachine::Locked {
public:
    explicit Locked(CAbstractStatemachine& machine) : m_machine(machine) { m_machine.EnterLock(); }
    ~Locked() { m_machine.LeaveLock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    CAbstractStatemachine& m_machine;
};

CAbstractStatemachine::CAbstractStatemachine(platform::WindowId owner, unsigned applicationId, const QString& name,
                                             unsigned long instance, bool idleTimerEnabled, unsigned idleTimeoutMs)
    : m_owner(owner),
      m_applicationId(applicationId),
      m_idleTimeoutMs(idleTimeoutMs),
      m_idleTimerEnabled(idleTimerEnabled),
      m_name(QStringLiteral("%1 - %2 - %3")
                 .arg(name)
                 .arg(static_cast<qulonglong>(instance), 0, 16)
                 .arg(reinterpret_cast<quintptr>(this), 0, 16))
{
    setObjectName(m_name);
    CCommManager::GetInstance()->RegisterManageable(this);
}

// The members outlive this body, so m_lock is still there when the guard lets go of it.
CAbstractStatemachine::~CAbstractStatemachine()
{
    const Locked locked(*this);
    CCommManager::GetInstance()->RemoveManageable(this);
    DeleteStates();
}

void CAbstractStatemachine::DeleteStates()
{
    if (m_currentState)
        m_currentState->ExitAction();
    // Cleared before the deletes so that it does not point at a freed state. Each state's
    // destructor stops its timer again, which does nothing once the identifier has left the map.
    m_currentState = nullptr;
    for (CAbstractState* state : m_states)
        delete state;
    m_states.clear();
}

bool CAbstractStatemachine::ReceiveData(uint16_t token, const uint8_t* data, uint32_t length,
                                        std::vector<uint8_t>& reply)
{
    const Locked locked(*this);
    m_currentToken = token;
    _KillTimer();
    CCommUtility* shared = CCommUtility::Instance();
    shared->ResetEventHandle();
    bool result = false;
    if (m_held || IsHeldProtocol(token)) {
        _MakeDefaultFrame(token, data, length, reply);
    } else {
        // A time-out that is due counts even when its timer event is still
        // waiting on the machine's thread: the command finds the initial state.
        if (m_currentState && m_currentState->IsTimeUp())
            _SetInitialState();
        uint32_t status = 0;
        // When CStateNimBDAuthorized itself handles token 48, it names CStateNimBDModUpdate and
        // clears stop, so the second pass gives token 48 to that state with the same status and
        // reply. With no current state the loop does not run and the result stays false.
        for (int pass = 0; pass < kMaxPasses && m_currentState; ++pass) {
            // A state that answers leaves stop set; one that hands the token
            // on to its next state clears it.
            bool stop = true;
            result = m_currentState->ProcessToken(status, this, token, data, length, reply, stop);
            if (!result) {
                _SetInitialState();
                break;
            }
            if (CAbstractState* next = m_currentState->GetNextState())
                _Transition(next);
            if (stop)
                break;
        }
    }
    shared->SetEventHandle();
    _SetTimer();
    m_currentToken = 0;
    return result;
}

void CAbstractStatemachine::EnterLock()
{
    m_lock.lock();
    ++m_lockDepth;
}

void CAbstractStatemachine::LeaveLock()
{
    // The work is swapped out while the lock is still held, since m_afterUnlock belongs to it, and
    // run from this local list after the unlock. It may therefore take the machine's lock again
    // itself.
    std::vector<std::function<void()>> after;
    if (--m_lockDepth == 0)
        after.swap(m_afterUnlock);
    m_lock.unlock();
    for (const auto& work : after)
        work();
}

void CAbstractStatemachine::AfterUnlock(std::function<void()> work)
{
    {
        // Locks m_lock directly because EnterLock would raise m_lockDepth and make the test below
        // true even with no outer holder.
        std::lock_guard lock(m_lock);
        // Held deeper than here only by a caller on this thread: a holder on
        // another thread has let go wholly before this lock was granted.
        if (m_lockDepth > 0) {
            m_afterUnlock.push_back(std::move(work));
            return;
        }
    }
    work();
}

bool CAbstractStatemachine::Pause(uint32_t ms)
{
    // In slices, so that an abandoned machine stops waiting soon; a test's
    // clock passes the slices without real time.
    constexpr uint32_t kSliceMs = 20;
    platform::Clock& clock = platform::CurrentClock();
    const uint64_t end = clock.TickCount64() + ms;
    for (uint64_t now = clock.TickCount64(); now < end; now = clock.TickCount64()) {
        if (m_abandoned)
            return false;
        // The last slice is cut to what is left: a pause of 50 ms sleeps 20, 20 and 10.
        clock.Sleep(static_cast<uint32_t>(std::min<uint64_t>(end - now, kSliceMs)));
    }
    return !m_abandoned;
}

bool CAbstractStatemachine::DestroyWindow()
{
    const Locked locked(*this);
    CCommManager::GetInstance()->RemoveManageable(this);
    DeleteStates();
    _KillTimer();
    return true;
}

// On true the machine owns the state and DeleteStates frees it. IDs must be unique because
// FindState returns the first match and the state timers are keyed by them.
bool CAbstractStatemachine::RegisterState(CAbstractState* state)
{
    const Locked locked(*this);
    if (!state || FindState(state->GetStateID()))
        return false;
    m_states.push_back(state);
    return true;
}

CAbstractState* CAbstractStatemachine::FindState(uint32_t stateId) const
{
    for (CAbstractState* state : m_states) {
        if (state->GetStateID() == stateId)
            return state;
    }
    return nullptr;
}

// The pointer is looked up by address before it is used. Moving to the state already current is
// allowed and runs its exit and entry actions, which restarts its timer. The first current state
// has to come from SetInitialStateTo, as this refuses while there is none.
bool CAbstractStatemachine::_Transition(CAbstractState* state)
{
    const Locked locked(*this);
    if (!m_currentState || std::find(m_states.begin(), m_states.end(), state) == m_states.end())
        return false;
    m_currentState->ExitAction();
    m_currentState = state;
    state->EntryAction();
    return true;
}

// The result is 1 even when _Transition refuses the state.
long CAbstractStatemachine::OnStateTransition(CAbstractState* state)
{
    _Transition(state);
    return 1;
}

void CAbstractStatemachine::SetInitialStateTo(CAbstractState* initial)
{
    const Locked locked(*this);
    if (m_currentState)
        m_currentState->ExitAction();
    m_currentState = initial;
}

// Identifier 111 takes the first branch and returns to the initial state; an idle timer must have
// an application ID below 100 to reach the second. Qt timers repeat until killed, so the idle
// notice is posted again each period until a command or a reset restarts the count.
void CAbstractStatemachine::OnTimer(unsigned timerId)
{
    const Locked locked(*this);
    if (timerId >= CAbstractState::kFirstStateId)
        _SetInitialState();
    else if (m_idleTimerEnabled)
        platform::PostMsg(m_owner, kIdleNotice, 1, 0);
}

bool CAbstractStatemachine::Hold(unsigned kind, unsigned applicationId, unsigned argument)
{
    static_cast<void>(kind);
    static_cast<void>(applicationId);
    static_cast<void>(argument);
    // Read once, so that both comparisons see the same value if another thread changes the status.
    const uint32_t status = m_protocolStatus;
    if (status != 0 && status != 0x2000)
        return false;
    bool held = false;
    // Succeeds only when the machine was not held, so a second Hold fails until Release.
    return m_held.compare_exchange_strong(held, true);
}

void CAbstractStatemachine::Release() { m_held = false; }

void CAbstractStatemachine::StopProcessing()
{
    if (m_currentState)
        m_currentState->StopProcessing();
}

void CAbstractStatemachine::_SetTimer()
{
    if (m_idleTimerEnabled)
        StartTimer(m_applicationId, m_idleTimeoutMs);
}

void CAbstractStatemachine::_KillTimer()
{
    if (m_idleTimerEnabled)
        StopTimer(m_applicationId);
}

void CAbstractStatemachine::ResetTimer()
{
    const Locked locked(*this);
    _SetTimer();
    if (m_currentState)
        m_currentState->ResetTimer();
}

// Qt timers may be started and killed only on their object's thread. From another thread the work
// is queued and the caller does not wait, so IsTimerRunning may still give the old answer just
// after StartTimer or StopTimer.
void CAbstractStatemachine::RunOnOwnThread(std::function<void()> work)
{
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void CAbstractStatemachine::StartTimer(unsigned timerId, unsigned periodMs)
{
    RunOnOwnThread([this, timerId, periodMs] {
        std::lock_guard lock(m_timerLock);
        auto found = m_timers.find(timerId);
        if (found != m_timers.end())
            killTimer(found->second);
        // startTimer takes an int, so a longer period is cut to INT32_MAX. It returns 0 on
        // failure; the old timer is already killed by then, so its entry is erased too.
        const int qtId = startTimer(static_cast<int>(std::min<unsigned>(periodMs, INT32_MAX)));
        if (qtId != 0)
            m_timers[timerId] = qtId;
        else if (found != m_timers.end())
            m_timers.erase(found);
    });
}

void CAbstractStatemachine::StopTimer(unsigned timerId)
{
    RunOnOwnThread([this, timerId] {
        std::lock_guard lock(m_timerLock);
        auto found = m_timers.find(timerId);
        if (found == m_timers.end())
            return;
        killTimer(found->second);
        m_timers.erase(found);
    });
}

bool CAbstractStatemachine::IsTimerRunning(unsigned timerId) const
{
    std::lock_guard lock(m_timerLock);
    return m_timers.count(timerId) != 0;
}

void CAbstractStatemachine::timerEvent(QTimerEvent* event)
{
    unsigned timerId = 0;
    bool ours = false;
    {
        // This lock ends before OnTimer is called: a state time-out leads to StopTimer on this
        // same thread, which takes m_timerLock again, and that mutex is not recursive.
        std::lock_guard lock(m_timerLock);
        for (const auto& [id, qtId] : m_timers) {
            if (qtId == event->timerId()) {
                timerId = id;
                ours = true;
                break;
            }
        }
    }
    if (ours)
        OnTimer(timerId);
    else
        QObject::timerEvent(event);
}

bool CAbstractStatemachine::event(QEvent* event)
{
    if (event->type() == platform::MessageEvent::EventType()) {
        auto* message = static_cast<platform::MessageEvent*>(event);
        if (message->Message() == kTransitionMessage) {
            // The target is only compared with the registered states before
            // it is used, so a stale value does nothing.
            message->SetResult(OnStateTransition(reinterpret_cast<CAbstractState*>(message->WParam())));
            return true;
        }
    }
    // The base class must get the rest, since it delivers timer events to timerEvent and runs the
    // calls queued by RunOnOwnThread.
    return QObject::event(event);
}
