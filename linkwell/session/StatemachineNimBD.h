#pragma once

#include "linkwell/session/AbstractStatemachine.h"

#include <QString>

#include <cstdint>

// A row of the command-name table: a token of the authoring-tool protocol and
// its name. The table ends with a row of token 255.
struct _CMDHELP {
    uint16_t token;
    const char16_t* name;
};
extern const _CMDHELP g_CmdHelpString[];
// The name of a token; empty for a token not in the table.
QString GetCmdHelpString(uint16_t token);

// The session machine of the authoring-tool link: every command the tool
// sends goes through ReceiveData, starts in Initial and is answered by the
// password state or the authorised state. Made by the command layer with its
// notification window as owner; when no command comes for 61 s the idle
// timer tells that window, which closes the connection.
class CStatemachineNimBD : public CAbstractStatemachine {
public:
    static constexpr unsigned kApplicationId = 2;
    static constexpr unsigned kIdleTimeoutMs = 61000;

    CStatemachineNimBD(platform::WindowId owner, const QString& name, unsigned long instance,
                       bool idleTimerEnabled);
    ~CStatemachineNimBD() override;

    // Back to Initial without its entry action.
    void _SetInitialState() override;
    // {engine state, 58}: the answer while held.
    void _MakeDefaultFrame(uint16_t token, const uint8_t* data, uint32_t length,
                           std::vector<uint8_t>& reply) override;
    // The session holds no single protocol of its own.
    unsigned GetCurrentProtocol() override { return 0; }
};
