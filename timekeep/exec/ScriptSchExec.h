#pragma once

#include "timekeep/exec/ScheduleExec.h"

#include <cstdint>
#include <memory>

class STKMC;

// Runs one compiled script by its key. Each action has a script machine of
// its own, so two actions never share evaluation state (only the scripts'
// global memory is common). Key 0 names no script: no machine, and Execute
// does nothing.
class CScriptSchExec : public CScheduleExec {
public:
    // Caller type 0 for schedules, 1 for screen scripts.
    CScriptSchExec(uint16_t scriptKey, int callerType);
    ~CScriptSchExec() override;

    void Execute() override;
    uint16_t GetScriptKey() const { return m_scriptKey; }
    STKMC* GetMachine() const { return m_machine.get(); }

private:
    uint16_t m_scriptKey;
    std::unique_ptr<STKMC> m_machine;
};
