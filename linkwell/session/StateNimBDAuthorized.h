#pragma once

#include "linkwell/session/StateNimBDUnauthorized.h"

// The session state after a correct password, or for every command when no
// password is in use. It serves the password state's table with every token
// allowed and adds the commands that change the panel's settings. It answers
// one command and returns to Initial; its own time-out does the same when no
// command comes.
class CStateNimBDAuthorized : public CStateNimBDUnauthorized {
public:
    static constexpr uint32_t kId = 111;
    static constexpr uint32_t kTimeoutMs = 60000;

    static CStateNimBDAuthorized* Instance(CAbstractStatemachine* machine);

    bool ProcessToken(uint32_t& status, CAbstractStatemachine* machine, uint16_t token,
                      const uint8_t* data, uint32_t length, std::vector<uint8_t>& reply,
                      bool& stop) override;

protected:
    explicit CStateNimBDAuthorized(CAbstractStatemachine* machine);

private:
    // Token 52: one value of the program's own settings.
    bool WriteRegistry(uint32_t& status, CAbstractStatemachine* machine,
                       std::span<const uint8_t> request, std::vector<uint8_t>& reply);
    // Token 100: the keep-alive time (mode 1) or the panel alias (mode 2).
    bool SetUserSetting(uint32_t& status, CAbstractStatemachine* machine,
                        std::span<const uint8_t> request, std::vector<uint8_t>& reply);
};
