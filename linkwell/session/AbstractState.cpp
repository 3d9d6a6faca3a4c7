/*
 * Keeps a state's active flag, the next state it has named and its time-out, which runs both as a
 * timer of the machine and as a start tick that IsTimeUp checks directly.
 */
#include "linkwell/session/AbstractState.h"

#include "linkwell/session/AbstractStatemachine.h"
#include "platform/Clock.h"

CAbstractState::CAbstractState(CAbstractStatemachine* machine, uint32_t timeoutMs)
    : m_timeoutMs(timeoutMs), m_machine(machine)
{
}

CAbstractState::~CAbstractState()
{
    // Overrides in derived classes no longer apply here, so just this base exit runs; it calls the
    // machine, which must still exist.
    CAbstractState::ExitAction();
}

void CAbstractState::EntryAction()
{
    m_active = true;
    _SetTimer();
}

void CAbstractState::ExitAction()
{
    m_active = false;
    _KillTimer();
}

void CAbstractState::SetNextState(CAbstractState* state, void* first, void* second)
{
    if (!state)
        return;
    state->SetTransitionArgs(first, second);
    m_nextState = state;
}

CAbstractState* CAbstractState::GetNextState()
{
    CAbstractState* next = m_nextState;
    m_nextState = nullptr;
    return next;
}

void CAbstractState::_SetTimer()
{
    if (m_timerEnabled && m_machine) {
        m_timerStartTick = platform::CurrentClock().TickCount64();
        m_machine->StartTimer(m_stateId, m_timeoutMs);
    }
}

bool CAbstractState::IsTimeUp() const
{
    // With a limit of 60000 ms and a start tick of 1000, this turns true at tick 61000.
    return m_active && m_timerEnabled && m_machine &&
           platform::CurrentClock().TickCount64() - m_timerStartTick >= m_timeoutMs;
}

void CAbstractState::_KillTimer()
{
    if (m_machine)
        m_machine->StopTimer(m_stateId);
}

void CAbstractState::ResetTimer()
{
    if (m_timerEnabled)
        _SetTimer();
}
