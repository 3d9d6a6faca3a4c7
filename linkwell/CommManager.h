#pragma once

#include "linkwell/ManageableInterface.h"
#include "platform/SingletonSlot.h"

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

// Arbitrates who may use the panel's device while the authoring tool is
// connected: every state machine registers as a manageable object, and a
// party that needs the device asks for the global authority (every other
// object must agree to hold) or for an application's authority. It also
// keeps the engine state word that every reply to the tool carries and
// whether a connection password is in use. A QObject on the thread that
// first asks for it.
class CCommManager : public QObject {
public:
    // Engine state: the low byte is the runtime's run state, the high byte
    // the link's activity.
    static constexpr uint16_t kRunStopped = 0x02;
    static constexpr uint16_t kRunRunning = 0x08;
    static constexpr uint16_t kProjectDownload = 0x100;
    static constexpr uint16_t kModuleUpdate = 0x1000;
    // Application IDs index a table of this size.
    static constexpr unsigned kApplicationCount = 5;
    // Hold kinds.
    static constexpr unsigned kHoldGlobal = 1;
    static constexpr unsigned kHoldApplication = 2;
    // The error a second registration of one object reports.
    static constexpr uint16_t kErrorRegisterTwice = 36;

    // The instance, made on first use.
    static CCommManager* GetInstance();
    static void ResetForTesting();
    ~CCommManager() override;

    bool UsePassword() const;
    void UsePassword(bool use);
    uint16_t GetEngineState() const;
    // A value with a low byte replaces the low byte; else one with a high
    // byte replaces the high byte; 0 clears the high byte.
    void SetEngineState(uint16_t value);

    // Appends the object and asks it to hold for an authority held now. An
    // object already registered is kept once and error 36 goes to the main
    // window as download progress step 101.
    void RegisterManageable(CManageableInterface* object);
    void RemoveManageable(CManageableInterface* object);

    // Every other registered object must hold; at the first refusal every
    // object is released and nothing is held.
    bool GetGlobalAuthority(CManageableInterface* requester, unsigned argument);
    void ReleaseGlobalAuthority();
    // An application with no authority yet gets it without asking; otherwise
    // every object of that application must hold. IDs outside the table are
    // refused.
    bool GetApplicationAuthority(unsigned applicationId, unsigned argument);
    void ReleaseApplicationAuthority(unsigned applicationId);
    bool IsHeldApplication(unsigned applicationId) const;
    bool GetProtocolAuthority(unsigned protocol);
    void ReleaseProtocolAuthority(unsigned protocol);

    // The global holder's application ID (0: none) and argument.
    unsigned GlobalHolder() const;

    // The text of an install error code; empty for codes without one.
    static QString GetErrorMsg(uint16_t code);

private:
    CCommManager();
    // Whether the stored user information holds a connection password; an
    // unreadable file leaves the flag as it is.
    void _InitAuthorInfo();
    void ReleaseAllLocked();
    void ReleaseApplicationLocked(unsigned applicationId);

    static platform::SingletonSlot<CCommManager> t_pStaticInstance;

    mutable std::recursive_mutex m_lock;
    std::vector<CManageableInterface*> m_manageables;
    uint16_t m_engineState = 0;
    unsigned m_globalHolder = 0;
    unsigned m_globalArgument = 0;
    std::array<unsigned, kApplicationCount> m_applications{};
    bool m_usePassword = false;
};
