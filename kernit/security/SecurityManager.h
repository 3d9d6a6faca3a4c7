#pragma once

#include "include/SystemDevices.h"
#include "kernit/system/Singleton.h"
#include "kernit/security/SecurityPassword.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {
class ByteReader;
}


// The operator's security level: which level is granted now, which passwords
// grant a level (through the project's password scheme), and for how long.
// The granted level is published in HS_SECURITY_LEVEL through the level
// writer the host installs.
//
// Built by the project properties each time property.dat loads, and used on
// the user-interface thread only; it has no lock.
class CSecurityManager {
public:
    // (system device address, source, size in bytes, word access).
    using LevelWriter = std::function<void(uint32_t, const void*, uint32_t, bool)>;
    using DeviceReader = CSecurityPassword::DeviceReader;

    enum SecurityMode : uint16_t {
        SECURITY_CONST = 0,   // one password per level
        SECURITY_DEVICE = 1,  // passwords in devices
        SECURITY_USERID = 2,  // user-id table
    };

    static CSecurityManager* Instance();
    static CSecurityManager* GetInstance();
    // Deletes the instance, if any.
    static void ResetForTesting();

    ~CSecurityManager();
    CSecurityManager(const CSecurityManager&) = delete;
    CSecurityManager& operator=(const CSecurityManager&) = delete;

    // No scheme, level 0, time-out 180000, mode 0. The count is not used.
    void Init(uint8_t levelCount = 0);
    // Reads the security block of property.dat from the reader, which stands
    // just after the security byte (scheme flag in bit 7, levelCount in bits
    // 0 to 6). Returns the bytes consumed, or -1 when the block is short or
    // cannot be read; then the reader has failed, a debug line says why and
    // the manager keeps no scheme.
    int ParseSecurityInfo(bool schemeFlag, uint8_t levelCount, platform::ByteReader& in);
    // Deletes the scheme.
    void Close();

    // Grants at least the requested level: true without asking when it is
    // already held, else true when the password (or user and password) grants
    // it. The granted level is written to HS_SECURITY_LEVEL and its time-out
    // starts again.
    bool SetCurrentSecurityLevel(uint16_t level, const QString& password);
    bool SetCurrentSecurityLevel(uint16_t level, const QString& userId, const QString& password);
    // Level 0, time-out 180000, and 0 written as the level.
    void ResetSecurityLevel();
    // The host's timer calls this: once the current level's time-out has run
    // since the last grant (at once when it is 0), the level is reset. True
    // when it was.
    bool CheckSecurityTimeout();

    uint16_t GetCurrentSecurityLevel() const { return m_currentLevel; }
    // The current level's time-out in milliseconds.
    uint32_t GetCurrentSecurityTime() const { return m_currentTimeout; }
    uint16_t GetSecurityMode() const { return m_mode; }
    bool UseSysKeypad() const { return m_useSysKeypad != 0; }
    uint16_t GetUserKeypad() const { return m_userKeypad; }

    // Whether any password, device or user exists at the level or above;
    // false without a scheme.
    bool IsValidLevel(uint16_t level) const;
    // In the user-id mode appends the ids of the users who can log in, in
    // ascending order; otherwise leaves the list as it was.
    void GetUserIDs(QStringList& ids) const;

    void SetFPSetHSData(LevelWriter writer) { m_levelWriter = std::move(writer); }
    // Goes into the scheme: call after the project is loaded.
    void SetFPDevBulkData(DeviceReader reader);

private:
    CSecurityManager() = default;

    bool GrantLevel(uint16_t level, const std::function<uint16_t(CSecurityPassword&)>& check);
    void PublishLevel();

    static kernit::SingletonSlot<CSecurityManager> t_pSecurityManager;

    uint32_t m_useSysKeypad = 1;
    uint16_t m_userKeypad = 0;
    uint16_t m_currentLevel = 0;
    uint32_t m_currentTimeout = CSecurityPassword::kDefaultTimeout;
    uint16_t m_mode = SECURITY_CONST;
    std::unique_ptr<CSecurityPassword> m_password;
    LevelWriter m_levelWriter;
    uint64_t m_grantTick = 0;
};
