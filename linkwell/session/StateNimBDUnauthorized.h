#pragma once

#include "linkwell/session/StateNimBDGeneric.h"

// The session state while a connection password is in use and has not been
// given: it checks the password (token 17) and answers the read-only
// queries. Tokens that read or write a file the tool names, probe a path,
// stop or start the runtime or set the password are answered as not handled
// (code 0x41) until a correct password came. The authorised state serves the
// same table with those tokens allowed.
class CStateNimBDUnauthorized : public CStateNimBDGeneric {
public:
    static constexpr uint32_t kId = 112;
    static constexpr uint32_t kTimeoutMs = 60000;
    // The reservation a file transfer holds on its storage.
    static constexpr uint32_t kTransferOwner = 0x30000;
    // The longest password the tool may send, in bytes (ten characters).
    static constexpr uint32_t kPasswordBytes = 20;

    static CStateNimBDUnauthorized* Instance(CAbstractStatemachine* machine);

    bool ProcessToken(uint32_t& status, CAbstractStatemachine* machine, uint16_t token,
                      const uint8_t* data, uint32_t length, std::vector<uint8_t>& reply,
                      bool& stop) override;
    // Also ends a storage reservation the state still holds.
    void ExitAction() override;

    // Whether the token needs a correct password first when one is in use.
    static bool NeedsAuthority(uint16_t token);

    bool HoldsStorage() const { return m_occupied; }

protected:
    CStateNimBDUnauthorized(CAbstractStatemachine* machine, uint32_t stateId, const QString& name,
                            uint32_t timeoutMs, bool timerEnabled);

    // The table both states share; authorised opens the tokens that need it.
    bool Serve(uint32_t& status, CAbstractStatemachine* machine, uint16_t token,
               std::span<const uint8_t> data, std::vector<uint8_t>& reply, bool& stop,
               bool authorised);
    // The answer to a token this state does not serve: code 0x41, false.
    bool NotHandled(uint32_t& status, CAbstractStatemachine* machine, std::vector<uint8_t>& reply);
    // Tokens 53 (delete the files the request names) and 54 (rename one):
    // the 12-byte answer, then the next state (null: stay).
    void DeleteOrRename(uint32_t status, uint16_t token, std::span<const uint8_t> data,
                        std::vector<uint8_t>& reply, CAbstractState* next);

private:
    // Token 17: a correct password authorises the next command.
    bool CheckPassword(uint32_t& status, CAbstractStatemachine* machine, uint16_t token,
                       std::span<const uint8_t> data, std::vector<uint8_t>& reply);
    // Counts a compared password with the communication manager; a wrong
    // one's answer waits the pause it names.
    static void NoteGuess(CAbstractStatemachine* machine, bool read, bool match);
    // Tokens 29 and 30: a download confirmed by the password.
    bool ConfirmDownload(uint32_t& status, CAbstractStatemachine* machine, uint16_t token,
                         std::span<const uint8_t> data, std::vector<uint8_t>& reply, bool& stop);
    bool OccupyStorageOf(const QString& path);
    void LeaveStorage();
    uint32_t TransitState(std::span<const uint8_t> data) const;

    uint8_t m_storage = 0;
    bool m_occupied = false;
};
