#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

class CScheduleExec;

// What starts a screen's script: a condition that the manager's verification
// thread tests and, once it fired, hands to the execution thread, which runs
// its actions and re-arms it. A fired condition does not fire again until it
// is re-armed.
class CCondition {
public:
    CCondition() = default;
    // Deletes the actions when it owns them.
    virtual ~CCondition();
    CCondition(const CCondition&) = delete;
    CCondition& operator=(const CCondition&) = delete;

    // True when the condition fires now (and it was not fired): scanDrawing
    // tells whether the screen is being drawn, tick is the clock's ms count.
    virtual bool IsVerified(bool scanDrawing, uint32_t tick) = 0;
    // Makes a fired condition ready to fire again.
    virtual void ReArm();

    // Takes the action (owned while the condition owns its actions).
    void AddExecObj(CScheduleExec* action);
    const std::vector<CScheduleExec*>& GetExecObjs() const { return m_actions; }
    void SetOwnsActions(bool owns) { m_ownsActions = owns; }

    // Executes each enabled action in order.
    void Run();
    // Marks each enabled action stopped, as the manager does on suspend and close.
    void Reset();

    bool IsFired() const { return m_fired; }

protected:
    // Fires once: true the first time, false while fired.
    bool Fire();

private:
    std::atomic<bool> m_fired{false};
    bool m_ownsActions = true;
    std::vector<CScheduleExec*> m_actions;
};
