/*
 * Chooses the state that follows, whatever the token: the unauthorized one when a password is in
 * use, otherwise the authorized one.
 */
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
    return InstanceOf<CStateNimBDInitial>(machine, kId,
                                          [machine] { return new CStateNimBDInitial(machine); });
}

bool CStateNimBDInitial::ProcessToken(uint32_t&, CAbstractStatemachine* machine, uint16_t,
                                      const uint8_t*, uint32_t, std::vector<uint8_t>&, bool& stop)
{
    // Asked on each call, so a changed password setting counts the next time this state runs.
    if (CCommManager::GetInstance()->UsePassword())
        SetNextState(CStateNimBDUnauthorized::Instance(machine));
    else
        SetNextState(CStateNimBDAuthorized::Instance(machine));
    // Nothing has been answered here: the reply and status stay untouched.
    stop = false;
    return true;
}
