#pragma once

#include "linkwell/session/StateNimBDGeneric.h"

// Where every command of the authoring tool starts: it hands the token on to
// the password state when a connection password is in use, else straight to
// the authorised state.
class CStateNimBDInitial : public CStateNimBDGeneric {
public:
    static constexpr uint32_t kId = 110;
    static constexpr uint32_t kTimeoutMs = 60000;

    // The machine's one Initial state, made and registered on first use.
    static CStateNimBDInitial* Instance(CAbstractStatemachine* machine);

    bool ProcessToken(uint32_t& status, CAbstractStatemachine* machine, uint16_t token,
                      const uint8_t* data, uint32_t length, std::vector<uint8_t>& reply,
                      bool& stop) override;

protected:
    explicit CStateNimBDInitial(CAbstractStatemachine* machine);
};
