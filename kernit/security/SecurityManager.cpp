/*
 * Turns the security block of property.dat into a password scheme, then grants, times and
 * publishes the operator's level against it. A parse builds the scheme locally and hands it to
 * m_password once the whole block has been read. Both ways of asking for a level meet in
 * GrantLevel, which sets the level, its time-out and the grant tick before publishing. The device
 * reader lives inside the scheme, so it must be installed again after a parse replaces the scheme.
 */
#include "kernit/security/SecurityManager.h"

#include "kernit/security/SecurityBlockLayout.h"

#include "platform/ByteReader.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"

kernit::SingletonSlot<CSecurityManager> CSecurityManager::t_pSecurityManager;

namespace {

namespace sb = security_block;

void RefuseBlock(const QString& why)
{
    platform::DebugLog(QStringLiteral("property.dat: security block refused: %1").arg(why));
}

// The password scheme the scheme byte names, and its mode.
std::unique_ptr<CSecurityPassword> MakePassword(uint8_t scheme, uint8_t levelCount, uint16_t& mode)
{
    // The device bit is tested first, so a scheme byte with both bits set, such as 0x06, gives
    // device passwords.
    if (scheme & sb::kDevice) {
        mode = CSecurityManager::SECURITY_DEVICE;
        return std::make_unique<CDevicePassword>(levelCount);
    }
    if (scheme & sb::kUserId) {
        mode = CSecurityManager::SECURITY_USERID;
        return std::make_unique<CUserIDPassword>(levelCount);
    }
    mode = CSecurityManager::SECURITY_CONST;
    return std::make_unique<CConstPassword>(levelCount);
}

// One level record into password; false when it runs past the end.
bool ReadLevelRecord(platform::ByteReader& in, uint8_t scheme, uint16_t mode, CSecurityPassword& password)
{
    // The level comes from the record itself, not from its position, so the records need not stand
    // in level order.
    const uint8_t level = in.ReadU8();
    if (mode == CSecurityManager::SECURITY_CONST) {
        const QString text = in.ReadUtf16(in.ReadU8());
        if (in.Ok() && !text.isEmpty())
            password.SetPassword(level, text);
    } else if (mode == CSecurityManager::SECURITY_DEVICE) {
        const uint8_t size = in.ReadU8();
        // Size 0 means no device, and no code bytes follow it. Size 255 takes 9 bytes and other
        // sizes take 8, which keeps the next field aligned.
        if (size != 0) {
            auto device = std::make_unique<CDeviceInfo>();
            const size_t length =
                size == sb::kSizeInCode ? sb::kDeviceCodeWithSizeBytes : sb::kDeviceCodeBytes;
            const auto code = in.Take(length);
            if (in.Ok()) {
                DecodeDeviceCode(code.data(), code.size(), *device, size);
                password.SetPasswordDevice(level, std::move(device));
            }
        }
    } else {
        const QString text = in.ReadUtf16(in.ReadU8());
        const QString userId = in.ReadUtf16(in.ReadU8());
        if (in.Ok())
            password.AddUserID(level, text, userId);
    }
    if (scheme & sb::kTimeouts) {
        const uint32_t timeout = in.ReadU32();
        if (in.Ok())
            password.SetLevelTimeout(level, timeout);
    }
    return in.Ok();
}

}  // namespace

CSecurityManager* CSecurityManager::Instance()
{
    return t_pSecurityManager.Instance([] { return new CSecurityManager; });
}

CSecurityManager* CSecurityManager::GetInstance() { return t_pSecurityManager.GetInstance(); }

void CSecurityManager::ResetForTesting() { t_pSecurityManager.ResetForTesting(); }

CSecurityManager::~CSecurityManager()
{
    t_pSecurityManager.Forget(this);
}

void CSecurityManager::Init(uint8_t)
{
    // The level is cleared here without being published; ResetSecurityLevel is the call that also
    // writes 0.
    m_password.reset();
    m_currentLevel = 0;
    m_currentTimeout = CSecurityPassword::kDefaultTimeout;
    m_mode = SECURITY_CONST;
}

int CSecurityManager::ParseSecurityInfo(bool schemeFlag, uint8_t levelCount, platform::ByteReader& in)
{
    Close();
    const size_t start = in.Pos();
    if (!schemeFlag) {
        if (levelCount == 0)
            return 0;
        // Without the scheme byte nothing says how the records are laid out,
        // so neither they nor anything after them can be found.
        RefuseBlock(QStringLiteral("%1 level records but no scheme").arg(levelCount));
        // Nothing was read on this path, so the reader is failed by hand to match the other -1
        // returns.
        in.Fail();
        return -1;
    }

    const uint8_t scheme = in.ReadU8();
    if (!in.Ok()) {
        RefuseBlock(QStringLiteral("the file ends before the scheme byte"));
        return -1;
    }
    uint16_t mode = SECURITY_CONST;
    std::unique_ptr<CSecurityPassword> password = MakePassword(scheme, levelCount, mode);
    for (int record = 0; record < levelCount; ++record) {
        if (!ReadLevelRecord(in, scheme, mode, *password)) {
            RefuseBlock(QStringLiteral("level record %1 of %2 runs past the end of the file")
                            .arg(record + 1)
                            .arg(levelCount));
            return -1;
        }
    }

    uint16_t userKeypad = 0;
    if (scheme & sb::kUserKeypad) {
        userKeypad = in.ReadU16();
        // Checked before the members are set, so a block cut off here leaves both keypad settings
        // as they were.
        if (!in.Ok()) {
            RefuseBlock(QStringLiteral("the file ends before the user keypad screen"));
            return -1;
        }
        m_useSysKeypad = 0;
        m_userKeypad = userKeypad;
    }
    m_password = std::move(password);
    m_mode = mode;
    // Counted from the scheme byte: one record for level 1 with the password "12" takes 1 + 1 + 1
    // + 4 = 7 bytes, or 11 with a time-out.
    return static_cast<int>(in.Pos() - start);
}

void CSecurityManager::Close() { m_password.reset(); }

bool CSecurityManager::SetCurrentSecurityLevel(uint16_t level, const QString& password)
{
    return GrantLevel(level, [&](CSecurityPassword& scheme) { return scheme.CheckPassword(level, password); });
}

bool CSecurityManager::SetCurrentSecurityLevel(uint16_t level, const QString& userId, const QString& password)
{
    return GrantLevel(level, [&](CSecurityPassword& scheme) {
        return scheme.CheckUserPassword(level, userId, password);
    });
}

bool CSecurityManager::GrantLevel(uint16_t level, const std::function<uint16_t(CSecurityPassword&)>& check)
{
    // With level 0 held, asking for 2 with the password of level 3 stores 3 and the time-out of 3;
    // asking for 1 afterwards skips the check. A refusal returns before anything changes, so the
    // held level and its running time-out stay.
    if (m_currentLevel < level) {
        const uint16_t granted = m_password ? check(*m_password) : 0;
        if (granted < level)
            return false;
        m_currentLevel = granted;
        // m_password is set here: level is at least 1 in this branch, and without a scheme the
        // granted 0 was refused above.
        m_currentTimeout = m_password->GetLevelTimeout(granted);
    }
    // Every grant, asked for a password or not, starts the time-out again.
    m_grantTick = platform::CurrentClock().TickCount64();
    PublishLevel();
    return true;
}

void CSecurityManager::ResetSecurityLevel()
{
    m_currentLevel = 0;
    m_currentTimeout = CSecurityPassword::kDefaultTimeout;
    PublishLevel();
}

bool CSecurityManager::CheckSecurityTimeout()
{
    if (m_currentLevel == 0)
        return false;
    // The difference is unsigned, so it cannot be below a time-out of 0 and the reset follows at
    // once. With 180000 the level falls when the difference reaches exactly 180000.
    if (platform::CurrentClock().TickCount64() - m_grantTick < m_currentTimeout)
        return false;
    ResetSecurityLevel();
    return true;
}

bool CSecurityManager::IsValidLevel(uint16_t level) const { return m_password && m_password->IsValidLevel(level); }

void CSecurityManager::GetUserIDs(QStringList& ids) const
{
    if (m_mode != SECURITY_USERID)
        return;
    // The mode outlasts the scheme after Close; casting the null pointer then gives null and the
    // list stays untouched.
    if (const auto* users = dynamic_cast<const CUserIDPassword*>(m_password.get()))
        users->GetUserIDs(ids);
}

void CSecurityManager::SetFPDevBulkData(DeviceReader reader)
{
    if (m_password)
        m_password->SetDevBulkData(std::move(reader));
}

void CSecurityManager::PublishLevel()
{
    if (m_levelWriter) {
        // The writer gets the address of this local copy, which is valid only during the call.
        const uint16_t level = m_currentLevel;
        m_levelWriter(HS_SECURITY_LEVEL, &level, sizeof level, true);
    }
}
