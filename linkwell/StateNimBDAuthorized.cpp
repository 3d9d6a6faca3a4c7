/*
 * Answers tokens by offering them first to the shared table in Serve, and handles its own command
 * only when that table reports the token as not handled. The command switches the touch buzzer
 * through a message to the main window and names the initial state as the next one.
 */
#include "linkwell/StateNimBDAuthorized.h"

#include "include/UserMessages.h"
#include "kernit/storage/ProductInfo.h"
#include "linkwell/AbstractStatemachine.h"
#include "linkwell/StateNimBDInitial.h"
#include "platform/Poster.h"

CStateNimBDAuthorized::CStateNimBDAuthorized(CAbstractStatemachine* machine)
    : CStateNimBDUnauthorized(machine, kId, QStringLiteral("StateNimBDAuthorized"), kTimeoutMs, true)
{
}

// Reuses the state registered under kId. A new one that the machine refuses is deleted here, and
// the caller gets null.
CStateNimBDAuthorized* CStateNimBDAuthorized::Instance(CAbstractStatemachine* machine)
{
    if (auto* found = dynamic_cast<CStateNimBDAuthorized*>(machine->FindState(kId)))
        return found;
    auto* state = new CStateNimBDAuthorized(machine);
    if (!machine->RegisterState(state)) {
        delete state;
        return nullptr;
    }
    return state;
}

bool CStateNimBDAuthorized::ProcessToken(uint32_t& status, CAbstractStatemachine* machine, uint16_t token,
                                         const uint8_t* data, uint32_t length, std::vector<uint8_t>& reply,
                                         bool& stop)
{
    const std::span<const uint8_t> request =
        data ? std::span<const uint8_t>(data, length) : std::span<const uint8_t>();
    const bool served = Serve(status, machine, token, request, reply, stop, true);
    // A token that the table knows but fails on keeps its own status and reply.
    if (served || status != StatusOf(kCodeNotHandled))
        return served;
    // Not one of the shared table's: this state's own commands.
    reply.clear();
    status = 0;
    stop = true;
    CAbstractState* const initial = CStateNimBDInitial::Instance(machine);
    switch (token) {
    case 33: {
        uint16_t on = 0;
        // Low byte first, so 00 01 reads as 256 and counts as on; an empty request reads as 0,
        // off.
        for (size_t i = 0; i < std::min<size_t>(request.size(), 2); ++i)
            on |= static_cast<uint16_t>(request[i] << (8 * i));
        platform::SendMsg(CProductInfo::GetMainWindow(), UM_SET_TOUCH_BUZZER, on != 0 ? 1 : 0, 0);
        _DoPostProcess(reply, status, std::vector<uint8_t>(kHeaderBytes, 0), initial);
        return true;
    }
    default:
        return NotHandled(status, machine, reply);
    }
}
