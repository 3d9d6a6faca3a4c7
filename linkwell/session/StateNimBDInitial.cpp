/*
 * Chooses the state that serves a command, by whether the communication manager has a connection
 * password in use, and writes nothing into the reply itself.
 */
#include "linkwell/session/StateNimBDInitial.h"

#include "linkwell/session/AbstractStatemachine.h"
#include "linkwell/services/CommManager.h"
#include "linkwell/session/StateNimBDAuthorized.h"

CStateNimBDInitial::CStateNimBDInitial(CAbstractStatemachine* machine)
    : CStateNimBDGeneric(machine, kId, QStringLiteral("StateNimBDInitial"), kTimeoutMs, false)
{
}

CStateNimBDInitial* CStateNimBDInitial::Instance(CAbstractStatemachine* machine)
{
    return InstanceOf<CStateNimBDInitial>(machine, kId,
                                          [machine] { return new CStateNimBDInitial(machine); });
}

bool CStateNimBDInitial::ProcessToken(uint32_t&, CAbstractStatemachine* machine, uint16_t,
                                      const uint8_t*, uint32_t, std::vector<uint8_t>&, bool& stop)
{
    if (CCommManager::GetInstance()->UsePassword())
        SetNextState(CStateNimBDUnauthorized::Instance(machine));
    else
        SetNextState(CStateNimBDAuthorized::Instance(machine));
    // With stop cleared and the reply untouched, the same token goes on to the state just named,
    // which gives the answer.
    stop = false;
    return true;
}
