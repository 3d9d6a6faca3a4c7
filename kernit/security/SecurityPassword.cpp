/*
 * Stores a project's passwords in one of three ways and answers a check with the level it grants.
 * The base class keeps the time-outs and gives the password setters and the user check empty
 * bodies, so a scheme overrides only what it uses. The setters fill the tables first and the
 * checks search them later; the device scheme also needs its reader by then. Empty stored
 * passwords are turned away before SamePassword, which would find two empty texts equal.
 */
#include "kernit/security/SecurityPassword.h"

#include "platform/AnsiCodePage.h"
#include "platform/DebugLog.h"

#include <algorithm>
#include <array>

// A count of 0 still keeps one slot, for level 0. The time-outs and the derived tables are sized
// from m_levelCount, so it must stay declared before m_timeouts.
CSecurityPassword::CSecurityPassword(uint16_t levelCount)
    : m_levelCount(std::max<uint16_t>(levelCount, 1)), m_timeouts(m_levelCount, kDefaultTimeout)
{
}

CSecurityPassword::~CSecurityPassword() = default;

uint16_t CSecurityPassword::CheckUserPassword(uint16_t, const QString&, const QString&) { return 0; }

void CSecurityPassword::AddUserID(uint16_t, const QString&, const QString&) {}

void CSecurityPassword::SetPasswordDevice(uint16_t, std::unique_ptr<CDeviceInfo>) {}

void CSecurityPassword::SetPassword(uint16_t, const QString&) {}

void CSecurityPassword::SetLevelTimeout(uint16_t level, uint32_t ms)
{
    if (level < m_levelCount)
        m_timeouts[level] = ms;
}

uint32_t CSecurityPassword::GetLevelTimeout(uint16_t level) const
{
    // AddUserID stores a level as given, so a user's level can lie at or beyond the count; it then
    // gets the default.
    return level < m_levelCount ? m_timeouts[level] : kDefaultTimeout;
}

bool CSecurityPassword::SamePassword(QStringView stored, QStringView given)
{
    if (stored.size() != given.size())
        return false;
    char16_t difference = 0;
    // A differing pair sets bits that later pairs cannot clear: "12" against "13" leaves 0x32 ^
    // 0x33 = 1, so the answer is false.
    for (qsizetype i = 0; i < stored.size(); ++i)
        difference |= stored[i].unicode() ^ given[i].unicode();
    return difference == 0;
}

// One password per level.

CConstPassword::CConstPassword(uint16_t levelCount) : CSecurityPassword(levelCount), m_passwords(m_levelCount) {}

uint16_t CConstPassword::CheckPassword(uint16_t level, const QString& password)
{
    // With "A" on level 1 and "B" on levels 2 and 3, asking for 1 with "B" grants 2, while asking
    // for 2 with "A" gets 0. A request at or past the count skips the loop.
    for (uint16_t candidate = level; candidate < m_levelCount; ++candidate) {
        const QString& stored = m_passwords[candidate];
        if (!stored.isEmpty() && SamePassword(stored, password))
            return candidate;
    }
    return 0;
}

void CConstPassword::SetPassword(uint16_t level, const QString& password)
{
    if (level < m_levelCount)
        m_passwords[level] = password;
}

bool CConstPassword::IsValidLevel(uint16_t lowest) const
{
    for (uint16_t level = lowest; level < m_levelCount; ++level) {
        if (!m_passwords[level].isEmpty())
            return true;
    }
    return false;
}

// Passwords in devices.

CDevicePassword::CDevicePassword(uint16_t levelCount) : CSecurityPassword(levelCount), m_devices(m_levelCount) {}

CDevicePassword::~CDevicePassword() = default;

uint16_t CDevicePassword::CheckPassword(uint16_t level, const QString& password)
{
    for (uint16_t candidate = level; candidate < m_levelCount; ++candidate) {
        const CDeviceInfo* device = m_devices[candidate].get();
        if (!device)
            continue;
        if (!m_deviceReader)
            return 0;
        const int size = device->m_Device.m_nSize;
        // Refused when it was set: its text would not fit the read buffer.
        if (size > kMaxDeviceBytes)
            continue;
        // A longer password is read in words; a short one as it is.
        CDeviceInfo copy = *device;
        uint32_t count = static_cast<uint32_t>(size);
        // The count rounds up: 5 bytes are read as 3 words, and 100 bytes as 50 words, which just
        // fill the buffer. The size is changed on the copy because the next check needs the stored
        // byte size.
        if (size > 2) {
            copy.m_Device.m_nSize = 2;
            count = static_cast<uint32_t>((size + 1) / 2);
        }
        std::array<uint8_t, kMaxDeviceBytes> buffer{};
        // The status alone decides below, so a reader that returns without setting it counts as a
        // failed read.
        uint8_t status = DEV_STATUS_NONE;
        m_deviceReader(copy, count, buffer.data(), &status);
        if (status != DEV_STATUS_VALID)
            return 0;
        QString stored = platform::AnsiToWide(reinterpret_cast<const char*>(buffer.data()), size_t(size));
        // Text shorter than its device ends at the first 0; without the cut, "1234" in a 10-byte
        // device would be compared as 10 characters and fail on length.
        const qsizetype end = stored.indexOf(QChar(0));
        if (end >= 0)
            stored.truncate(end);
        // A device that holds no text is a level without a password, not one
        // that an empty entry opens.
        if (!stored.isEmpty() && SamePassword(stored, password))
            return candidate;
    }
    return 0;
}

void CDevicePassword::SetPasswordDevice(uint16_t level, std::unique_ptr<CDeviceInfo> device)
{
    if (level >= m_levelCount || !device)
        return;
    // 100 bytes still fit. A device of 101 is logged but stored all the same, so IsValidLevel
    // counts its level while CheckPassword passes over it.
    if (device->m_Device.m_nSize > kMaxDeviceBytes) {
        platform::DebugLog(QStringLiteral("security: the password device of level %1 holds %2 bytes, more than "
                                          "%3; the level cannot be granted by it")
                               .arg(level)
                               .arg(device->m_Device.m_nSize)
                               .arg(kMaxDeviceBytes));
    }
    m_devices[level] = std::move(device);
}

bool CDevicePassword::IsValidLevel(uint16_t lowest) const
{
    for (uint16_t level = lowest; level < m_levelCount; ++level) {
        if (m_devices[level])
            return true;
    }
    return false;
}

// User-id table.

CUserIDPassword::CUserIDPassword(uint16_t levelCount) : CSecurityPassword(levelCount) {}

uint16_t CUserIDPassword::CheckUserPassword(uint16_t, const QString& userId, const QString& password)
{
    auto it = m_users.find(userId);
    if (it == m_users.end())
        return 0;
    const User& user = it->second;
    // An entry without a password (an unused row, or a refused password)
    // lets nobody in.
    if (user.password.isEmpty() || !SamePassword(user.password, password))
        return 0;
    // This may be below the level asked for: a user of level 1 asking for 2 gets 1 here, and
    // GrantLevel refuses it.
    return user.level;
}

void CUserIDPassword::AddUserID(uint16_t level, const QString& password, const QString& userId)
{
    if (m_users.count(userId))
        return;
    User user;
    user.level = level;
    // 12 characters are kept and 13 refused. The entry is added either way, so a later row with
    // the same id cannot supply a password.
    if (password.size() > kMaxPasswordLength) {
        platform::DebugLog(QStringLiteral("security: a password of level %1 is longer than %2 characters; "
                                          "that user cannot log in")
                               .arg(level)
                               .arg(kMaxPasswordLength));
    } else {
        user.password = password;
    }
    m_users.emplace(userId, std::move(user));
}

bool CUserIDPassword::IsValidLevel(uint16_t lowest) const
{
    // Users without a password count here, though GetUserIDs leaves them out.
    return std::any_of(m_users.begin(), m_users.end(),
                       [lowest](const auto& entry) { return entry.second.level >= lowest; });
}

void CUserIDPassword::GetUserIDs(QStringList& ids) const
{
    for (const auto& [id, user] : m_users) {
        if (!id.isEmpty() && !user.password.isEmpty())
            ids.append(id);
    }
}
