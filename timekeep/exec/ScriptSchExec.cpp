/*
 * Creates the script machine once, at construction, and reuses it for each Execute.
 */
#include "timekeep/exec/ScriptSchExec.h"

#include "scriven/machine/STKMC.h"

CScriptSchExec::CScriptSchExec(uint16_t scriptKey, int callerType) : m_scriptKey(scriptKey)
{
    SetEnable(true);
    if (m_scriptKey != 0) {
        m_machine = std::make_unique<STKMC>();
        m_machine->SetCallerType(callerType);
    }
}

// Defined here, where STKMC is a complete type, because unique_ptr needs that to delete it.
CScriptSchExec::~CScriptSchExec() = default;

void CScriptSchExec::Execute()
{
    if (m_machine)
        m_machine->FileEmulator({}, {}, m_scriptKey);
}
