/*
 * Holds a condition's actions and its fired flag: a derived IsVerified sets the flag through Fire,
 * Run executes the actions, and ReArm clears the flag for the next round.
 */
#include "timekeep/scripts/Condition.h"

#include "timekeep/exec/ScheduleExec.h"

CCondition::~CCondition()
{
    if (m_ownsActions) {
        for (CScheduleExec* action : m_actions)
            delete action;
    }
}

void CCondition::ReArm() { m_fired = false; }

void CCondition::AddExecObj(CScheduleExec* action)
{
    if (action)
        m_actions.push_back(action);
}

void CCondition::Run()
{
    for (CScheduleExec* action : m_actions) {
        if (action->IsEnabled())
            action->Execute();
    }
}

void CCondition::Reset()
{
    for (CScheduleExec* action : m_actions) {
        if (action->IsEnabled())
            action->StopExecuting();
    }
}

bool CCondition::Fire()
{
    bool expected = false;
    // Test and set are one atomic step, so of two callers at once only one gets true.
    return m_fired.compare_exchange_strong(expected, true);
}
