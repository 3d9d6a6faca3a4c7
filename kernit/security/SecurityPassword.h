#pragma once

#include "include/DeviceInfo.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// How the passwords of a project's security levels are checked. The project
// chooses one scheme: one password per level (CConstPassword), passwords held
// in PLC devices (CDevicePassword), or a table of user ids each with its own
// password and level (CUserIDPassword). Levels run from 0 to the level count
// minus 1; each level has its own time-out.
//
// A check answers the level it grants, 0 when it grants none. Passwords are
// never logged or shown.
class CSecurityPassword {
public:
    // Reads count elements of the device's size at once into the destination
    // and sets the status byte (1 valid); installed by the host.
    using DeviceReader = std::function<bool(CDeviceInfo, uint32_t, void*, uint8_t*)>;

    static constexpr uint32_t kDefaultTimeout = 180000;

    explicit CSecurityPassword(uint16_t levelCount);
    virtual ~CSecurityPassword();
    CSecurityPassword(const CSecurityPassword&) = delete;
    CSecurityPassword& operator=(const CSecurityPassword&) = delete;

    virtual uint16_t CheckUserPassword(uint16_t level, const QString& userId, const QString& password);
    virtual uint16_t CheckPassword(uint16_t level, const QString& password) = 0;
    virtual void AddUserID(uint16_t level, const QString& password, const QString& userId);
    // Ownership of the device passes.
    virtual void SetPasswordDevice(uint16_t level, std::unique_ptr<CDeviceInfo> device);
    virtual void SetPassword(uint16_t level, const QString& password);
    // Whether any password, device or user exists at the level or above.
    virtual bool IsValidLevel(uint16_t lowest) const = 0;

    uint16_t GetLevelCount() const { return m_levelCount; }
    // A level at or beyond the level count is ignored.
    void SetLevelTimeout(uint16_t level, uint32_t ms);
    // 180000 for a level at or beyond the level count.
    uint32_t GetLevelTimeout(uint16_t level) const;
    void SetDevBulkData(DeviceReader reader) { m_deviceReader = std::move(reader); }

protected:
    // Compares two passwords without stopping at the first difference, so the
    // time taken tells nothing about how much of a guess was right.
    static bool SamePassword(QStringView stored, QStringView given);

    uint16_t m_levelCount;
    std::vector<uint32_t> m_timeouts;
    DeviceReader m_deviceReader;
};

// One password per level; a level without a password cannot be granted by it.
class CConstPassword : public CSecurityPassword {
public:
    explicit CConstPassword(uint16_t levelCount);

    // The first level from the requested one up whose password matches.
    uint16_t CheckPassword(uint16_t level, const QString& password) override;
    void SetPassword(uint16_t level, const QString& password) override;
    bool IsValidLevel(uint16_t lowest) const override;

private:
    std::vector<QString> m_passwords;
};

// Each level's password is the text held in a PLC device, read at check time.
class CDevicePassword : public CSecurityPassword {
public:
    // The read buffer: a device password is at most this many bytes.
    static constexpr int kMaxDeviceBytes = 100;

    explicit CDevicePassword(uint16_t levelCount);
    ~CDevicePassword() override;

    // The first level from the requested one up whose device holds the
    // password; a failed read ends the check with 0.
    uint16_t CheckPassword(uint16_t level, const QString& password) override;
    void SetPasswordDevice(uint16_t level, std::unique_ptr<CDeviceInfo> device) override;
    bool IsValidLevel(uint16_t lowest) const override;

private:
    std::vector<std::unique_ptr<CDeviceInfo>> m_devices;
};

// A table of user ids, each with its own password and level.
class CUserIDPassword : public CSecurityPassword {
public:
    // The password field of a user holds at most this many characters.
    static constexpr int kMaxPasswordLength = 12;

    explicit CUserIDPassword(uint16_t levelCount);

    // The user's own level when the password is the user's; the requested
    // level plays no part.
    uint16_t CheckUserPassword(uint16_t level, const QString& userId, const QString& password) override;
    uint16_t CheckPassword(uint16_t, const QString&) override { return 0; }
    // An id that is present keeps its first entry. A password too long for
    // its field is refused: the user keeps its level in the table (so the
    // level still counts as protected) but has no password and cannot log in.
    void AddUserID(uint16_t level, const QString& password, const QString& userId) override;
    bool IsValidLevel(uint16_t lowest) const override;

    // Appends every user id whose id and password are both non-empty, in
    // ascending order.
    void GetUserIDs(QStringList& ids) const;

private:
    struct User {
        uint16_t level = 0;
        QString password;  // empty: the user cannot log in
    };
    std::map<QString, User> m_users;
};
