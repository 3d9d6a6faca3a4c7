#pragma once

#include "linkwell/session/AbstractState.h"
#include "linkwell/session/AbstractStatemachine.h"

#include <QString>

#include <cstdint>
#include <span>
#include <vector>

// The common base of the authoring-tool session states. Every reply they
// build starts with two u16 words: the communication manager's engine state
// and a result code, which travels in the high 16 bits of the status word
// while a command is processed.
class CStateNimBDGeneric : public CAbstractState {
public:
    static constexpr size_t kHeaderBytes = 4;
    // Result codes of the session states.
    static constexpr uint16_t kCodeBadPasswordLength = 0x39;
    static constexpr uint16_t kCodeHeld = 0x3A;
    static constexpr uint16_t kCodeNotHandled = 0x41;

    static constexpr uint32_t StatusOf(uint16_t code) { return static_cast<uint32_t>(code) << 16; }

    // The header alone with code 58: the answer of a held machine.
    void _MakeDefaultFrame(uint16_t token, const uint8_t* data, uint32_t length,
                           std::vector<uint8_t>& reply) override;

    // The reply is the record; a non-zero status puts its code into the
    // second word, the engine state goes into the first unless keepFirstWord,
    // and next (when given) is named as the next state.
    void _DoPostProcess(std::vector<uint8_t>& reply, uint32_t status,
                        std::span<const uint8_t> record, CAbstractState* next,
                        bool keepFirstWord = false);

    // A shared file resource taken for a command is marked with the token
    // plus the state's ID, so a waiting party can tell who holds it.
    uint16_t OwnerCode(uint16_t token) const { return static_cast<uint16_t>(token + m_stateId); }

    // A path answer of a file token: the wide path and a zero terminator.
    static std::vector<uint8_t> PathReply(const QString& path);
    // A name the tool sends: UTF-16 up to its terminator or the data's end.
    static QString WideText(std::span<const uint8_t> bytes);

protected:
    // A machine's one state of a kind: the registered one with its ID, else
    // one made now and registered.
    template <typename State, typename Make>
    static State* InstanceOf(CAbstractStatemachine* machine, uint32_t stateId, Make make)
    {
        if (auto* found = dynamic_cast<State*>(machine->FindState(stateId)))
            return found;
        State* state = make();
        if (!machine->RegisterState(state)) {
            delete state;
            return nullptr;
        }
        return state;
    }

    CStateNimBDGeneric(CAbstractStatemachine* machine, uint32_t stateId, const QString& name,
                       uint32_t timeoutMs, bool timerEnabled);
};
