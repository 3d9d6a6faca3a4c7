#include "linkwell/StateNimBDInitial.h"

#include "linkwell/AbstractStatemachine.h"
#include "linkwell/CommManager.h"
#include "linkwell/StateNimBDAuthorized.h"

CStateNimBDInitial::CStateNimBDInitial(CAbstractStatemachine* machine)
    : CStateNimBDGeneric(machine, kId, QStringLiteral("StateNimBDInitial"), kTimeoutMs, false)
{
}

CStateNimBDInitial* CStateNimBDInitial::Instance(CAbstractStatemachine* machine)
{
    if (auto* found = dynamic_cast<CStateNimBDInitial*>(machine->FindState(kId)))
        return found;
    auto* state = new CStateNimBDInitial(machine);
    if (!machine->RegisterState(state)) {
        delete state;
        return nullptr;
    }
    return state;
}

bool CStateNimBDInitial::ProcessToken(uint32_t&, CAbstractStatemachine* machine, uint16_t, const uint8_t*, uint32_t,
                                      std::vector<uint8_t>&, bool& stop)
{
    if (CCommManager::GetInstance()->UsePassword())
        SetNextState(CStateNimBDUnauthorized::Instance(machine));
    else
        SetNextState(CStateNimBDAuthorized::Instance(machine));
    stop = false;
    return true;
}
