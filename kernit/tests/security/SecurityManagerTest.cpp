/*
 * Drives CSecurityManager from parsing a project's security block to granting levels and letting
 * them lapse, in its constant-password, user-table and device-password modes. Tests describe a
 * block as a SecuritySection, SectionBytes serializes it, and Load parses the bytes and installs a
 * writer that records level writes in m_writes. A fake clock supplies the time and
 * DeviceReaderFake the device memory, so both are under the test's control. The manager is a
 * single shared instance, so the fixture resets it before and after each test.
 */
#include "kernit/security/SecurityManager.h"

#include "platform/ByteReader.h"
#include "platform/Clock.h"
#include "testsupport/DebugLines.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/SecurityBlockWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

using testsupport::SecuritySection;
using testsupport::kSecurityDevice;
using testsupport::kSecurityTimeouts;
using testsupport::kSecurityUserId;
using testsupport::kSecurityUserKeypad;

namespace {

// One call of the level writer as the manager made it. The defaulted comparison lets a test match
// a whole vector, and so the number and order of writes too.
struct LevelWrite {
    uint32_t address;
    uint16_t level;
    uint32_t size;
    bool word;
    bool operator==(const LevelWrite&) const = default;
};

using Level = SecuritySection::Level;

// The default time-out equals the 180000 the manager reports after a level has lapsed, so tests
// that must recognise a level by its time pass another value.
Level PasswordLevel(uint8_t level, const QString& password = QString(), uint32_t timeout = 180000)
{
    Level l;
    l.level = level;
    l.password = password;
    l.timeout = timeout;
    return l;
}

Level UserLevel(uint8_t level, const QString& password, const QString& userId)
{
    Level l = PasswordLevel(level, password);
    l.userId = userId;
    return l;
}

// sizeByte is the length of the text in bytes; 255 leaves the length to the size held in the
// device code. A device made with size 3 and sizeByte 255 is therefore checked as three bytes.
Level DeviceLevel(uint8_t level, uint8_t sizeByte, const CDeviceInfo& device, uint32_t timeout = 180000)
{
    Level l = PasswordLevel(level, QString(), timeout);
    l.deviceSize = sizeByte;
    l.device = device;
    return l;
}

// The result begins with the security byte, which Load reads apart from the block itself.
QByteArray SectionBytes(const SecuritySection& section)
{
    platform::ByteWriter out;
    testsupport::WriteSecuritySection(out, section);
    return out.Take();
}

// One password per level: none at level 1, the same one at levels 2 and 3.
SecuritySection ConstSection()
{
    SecuritySection s;
    // With neither the user nor the device flag set, the block parses as SECURITY_CONST.
    s.scheme = kSecurityTimeouts;
    s.levels = {PasswordLevel(0, QString(), 1000), PasswordLevel(1, QString(), 1000),
                PasswordLevel(2, QStringLiteral("4321"), 5000), PasswordLevel(3, QStringLiteral("4321"), 0)};
    return s;
}

SecuritySection UserSection()
{
    SecuritySection s;
    s.scheme = kSecurityUserId | kSecurityUserKeypad;
    s.userKeypad = 0x1234;
    // The rows cover the lookup rules: "operator" occurs twice with different passwords, "unused"
    // has no password and the last row has no id. They are deliberately not in level order, and
    // the highest level is 3.
    s.levels = {UserLevel(1, QStringLiteral("op-secret"), QStringLiteral("operator")),
                UserLevel(3, QStringLiteral("adm"), QStringLiteral("admin")),
                UserLevel(2, QString(), QStringLiteral("unused")),
                UserLevel(2, QStringLiteral("other"), QStringLiteral("operator")),
                UserLevel(1, QStringLiteral("x"), QString())};
    return s;
}

// Password devices: level 1 a 5-byte text in words of PLC 0, level 2 a
// device whose size rides in its code, level 3 none.
SecuritySection DeviceSection()
{
    SecuritySection s;
    s.scheme = kSecurityDevice | kSecurityTimeouts;
    // Addresses 100 and 200 are the keys under which a test stores device contents, and the
    // time-outs 7 and 9 tell which level was granted.
    s.levels = {PasswordLevel(0), DeviceLevel(1, 5, testsupport::MakeDevice(0, 1, 2, 1, 100, 5), 7),
                DeviceLevel(2, 255, testsupport::MakeDevice(1, 0, 0, 1, 200, 3), 9), PasswordLevel(3)};
    return s;
}

class SecurityManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CSecurityManager::ResetForTesting();
        m_security = CSecurityManager::Instance();
        m_security->Init();
    }
    // This also runs after the test that deletes the manager itself, so the reset must cope with
    // there being no instance.
    void TearDown() override { CSecurityManager::ResetForTesting(); }

    // Parses a section as the property loader does: the security byte, then
    // the block. Returns what the parse returned.
    int Load(const QByteArray& bytes)
    {
        platform::ByteReader in(bytes.constData(), size_t(bytes.size()));
        const uint8_t head = in.ReadU8();
        // The security byte is split into its top bit and its low seven bits, so 0x81 passes 0x80
        // and 1. It has already been read, so the parser starts at the block and its returned
        // count leaves that byte out.
        const int consumed = m_security->ParseSecurityInfo(head & 0x80, head & 0x7F, in);
        m_security->SetFPSetHSData([this](uint32_t address, const void* source, uint32_t size, bool word) {
            uint16_t level = 0;
            // Copies at most two bytes whatever size is announced, so a wrong size cannot overrun
            // level. The size is recorded as given for the test to compare.
            std::memcpy(&level, source, std::min<size_t>(size, sizeof level));
            m_writes.push_back({address, level, size, word});
        });
        return consumed;
    }
    void LoadWhole(const SecuritySection& section)
    {
        const QByteArray bytes = SectionBytes(section);
        // One less than the serialized length, because the security byte is not part of the count.
        // A block that parses must be used up to its last byte.
        ASSERT_EQ(Load(bytes), bytes.size() - 1);
    }

    // Must be declared before m_scopedClock: members are destroyed in reverse order, so the scoped
    // clock goes while the clock it was given still exists.
    platform::FakeClock m_clock;
    platform::ScopedClock m_scopedClock{m_clock};
    CSecurityManager* m_security = nullptr;
    std::vector<LevelWrite> m_writes;
};

TEST_F(SecurityManagerTest, PasswordGrantsTheFirstMatchingLevelFromTheRequestUp)
{
    LoadWhole(ConstSection());
    EXPECT_EQ(m_security->GetSecurityMode(), CSecurityManager::SECURITY_CONST);

    // Level 1 has no password, so the first level that takes it is 2.
    EXPECT_TRUE(m_security->SetCurrentSecurityLevel(1, QStringLiteral("4321")));
    EXPECT_EQ(m_security->GetCurrentSecurityLevel(), 2);
    EXPECT_EQ(m_security->GetCurrentSecurityTime(), 5000u);
    EXPECT_EQ(m_writes, (std::vector<LevelWrite>{{HS_SECURITY_LEVEL, 2, 2, true}}));

    struct Case {
        uint16_t requested;
        const char* password;
        bool granted;
        uint16_t level;
    };
    // The search starts at the requested level, so asking for 3 passes over level 2 although the
    // password is the same. Level 0 accepts a wrong password because it is already held after a
    // reset.
    for (const Case& c : std::vector<Case>{{3, "4321", true, 3},
                                           {2, "432", false, 0},    // a prefix is not the password
                                           {2, "43210", false, 0},  // nor is a longer text
                                           {1, "", false, 0},       // an empty level opens to nothing
                                           {4, "4321", false, 0},   // beyond the project's levels
                                           {0, "wrong", true, 0}}) {
        // Without this, level 3 from the first case would still be held, and the request for level
        // 2 after it would succeed whatever the password.
        m_security->ResetSecurityLevel();
        // Clearing after the reset keeps anything the reset writes out of the count below.
        m_writes.clear();
        EXPECT_EQ(m_security->SetCurrentSecurityLevel(c.requested, QString::fromUtf8(c.password)), c.granted)
            << c.requested << ' ' << c.password;
        EXPECT_EQ(m_security->GetCurrentSecurityLevel(), c.level) << c.requested << ' ' << c.password;
        // A refused grant writes nothing; a grant writes the level it gave.
        EXPECT_EQ(m_writes.size(), c.granted ? 1u : 0u);
    }
}

TEST_F(SecurityManagerTest, HeldLevelNeedsNoPasswordAndIsWrittenAgain)
{
    LoadWhole(ConstSection());
    ASSERT_TRUE(m_security->SetCurrentSecurityLevel(3, QStringLiteral("4321")));
    m_writes.clear();

    // Level 3 covers a request for 2, so the password is not looked at. The level stays 3, and 3
    // is written, not the requested 2. The form with a user name follows the same rule, even with
    // an empty password.
    EXPECT_TRUE(m_security->SetCurrentSecurityLevel(2, QStringLiteral("not asked")));
    EXPECT_TRUE(m_security->SetCurrentSecurityLevel(3, QStringLiteral("user"), QString()));
    EXPECT_EQ(m_security->GetCurrentSecurityLevel(), 3);
    EXPECT_EQ(m_writes, (std::vector<LevelWrite>{{HS_SECURITY_LEVEL, 3, 2, true}, {HS_SECURITY_LEVEL, 3, 2, true}}));
}

TEST_F(SecurityManagerTest, LevelLapsesWhenItsTimeoutHasRunSinceTheLastGrant)
{
    LoadWhole(ConstSection());
    ASSERT_TRUE(m_security->SetCurrentSecurityLevel(2, QStringLiteral("4321")));
    EXPECT_EQ(m_security->GetCurrentSecurityTime(), 5000u);

    m_clock.Advance(4000);
    EXPECT_FALSE(m_security->CheckSecurityTimeout());
    // Asking again for a held level starts the time-out again.
    ASSERT_TRUE(m_security->SetCurrentSecurityLevel(1, QString()));
    // Now 8999 ms after the first grant but only 4999 after the renewal, so the 5000 ms of level 2
    // have not run out. One more millisecond makes exactly 5000, which already counts as lapsed.
    m_clock.Advance(4999);
    EXPECT_FALSE(m_security->CheckSecurityTimeout());
    EXPECT_EQ(m_security->GetCurrentSecurityLevel(), 2);

    m_writes.clear();
    m_clock.Advance(1);
    EXPECT_TRUE(m_security->CheckSecurityTimeout());
    EXPECT_EQ(m_security->GetCurrentSecurityLevel(), 0);
    // After the lapse the time reads 180000, not the 1000 that the block gives for level 0.
    EXPECT_EQ(m_security->GetCurrentSecurityTime(), 180000u);
    EXPECT_EQ(m_writes, (std::vector<LevelWrite>{{HS_SECURITY_LEVEL, 0, 2, true}}));
    EXPECT_FALSE(m_security->CheckSecurityTimeout());  // nothing left to drop

    // A level whose time-out is 0 lapses at the first check.
    ASSERT_TRUE(m_security->SetCurrentSecurityLevel(3, QStringLiteral("4321")));
    EXPECT_EQ(m_security->GetCurrentSecurityTime(), 0u);
    // Zero does not mean unlimited: the clock has not moved since the grant, and 0 ms elapsed
    // already reaches a time-out of 0.
    EXPECT_TRUE(m_security->CheckSecurityTimeout());
    EXPECT_EQ(m_security->GetCurrentSecurityLevel(), 0);
}

TEST_F(SecurityManagerTest, UserTableGrantsTheUsersOwnLevel)
{
    LoadWhole(UserSection());
    EXPECT_EQ(m_security->GetSecurityMode(), CSecurityManager::SECURITY_USERID);
    EXPECT_FALSE(m_security->UseSysKeypad());
    EXPECT_EQ(m_security->GetUserKeypad(), 0x1234);

    // The seeded entry shows that ids are appended: it stays in front although "admin" sorts
    // before it, so only the new ids are sorted. "operator" is listed once despite its two rows.
    QStringList ids{QStringLiteral("kept")};
    m_security->GetUserIDs(ids);
    // Sorted, without the row that has no password or the one without an id.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("kept"), QStringLiteral("admin"), QStringLiteral("operator")}));

    struct Case {
        uint16_t requested;
        const char* user;
        const char* password;
        bool granted;
        uint16_t level;
    };
    // The request is a minimum, and the user's own level is what gets granted: admin asks for 1
    // and receives 3, while operator with level 1 is refused 2. Passwords are case-sensitive.
    for (const Case& c : std::vector<Case>{{2, "operator", "op-secret", false, 0},  // the user's level is 1
                                           {1, "operator", "op-secret", true, 1},
                                           {1, "operator", "other", false, 0},      // the first entry of an id holds
                                           {1, "admin", "adm", true, 3},
                                           {1, "admin", "ADM", false, 0},
                                           {1, "nobody", "adm", false, 0},
                                           {1, "unused", "", false, 0}}) {  // a row without a password
        m_security->ResetSecurityLevel();
        EXPECT_EQ(m_security->SetCurrentSecurityLevel(c.requested, QString::fromUtf8(c.user),
                                                      QString::fromUtf8(c.password)),
                  c.granted)
            << c.user << ' ' << c.password;
        EXPECT_EQ(m_security->GetCurrentSecurityLevel(), c.level) << c.user;
    }
    // The password-only form grants nothing in this mode.
    m_security->ResetSecurityLevel();
    EXPECT_FALSE(m_security->SetCurrentSecurityLevel(1, QStringLiteral("adm")));
    // The highest level in the table is admin's 3, so 4 is out of range.
    EXPECT_TRUE(m_security->IsValidLevel(3));
    EXPECT_FALSE(m_security->IsValidLevel(4));
}

TEST_F(SecurityManagerTest, OverlongUserPasswordIsRefusedWithoutShowingIt)
{
    const QString longPassword = QStringLiteral("thirteen-char");
    // Guards the premise of the test: the literal must be one character over the 12 that fit.
    ASSERT_EQ(longPassword.size(), 13);
    SecuritySection s;
    s.scheme = kSecurityUserId;
    s.levels = {PasswordLevel(0), UserLevel(2, longPassword, QStringLiteral("boss")),
                UserLevel(1, longPassword.left(12), QStringLiteral("clerk"))};
    // Must exist before the block is parsed, since the lines wanted here are logged during the
    // parse.
    testsupport::DebugLines debug;
    LoadWhole(s);

    ASSERT_FALSE(debug.Lines().isEmpty());
    // Looking for the first 12 characters also catches a password that was cut before being
    // printed.
    for (const QString& line : debug.Lines())
        EXPECT_FALSE(line.contains(longPassword.left(12))) << line.toStdString();
    // The shortened form is tried too, to show that the long password was dropped and not cut to
    // fit.
    for (const QString& tried : {longPassword, longPassword.left(12)})
        EXPECT_FALSE(m_security->SetCurrentSecurityLevel(2, QStringLiteral("boss"), tried));
    // The level stays protected, and a 12-character password still fits.
    EXPECT_TRUE(m_security->IsValidLevel(2));
    EXPECT_TRUE(m_security->SetCurrentSecurityLevel(1, QStringLiteral("clerk"), longPassword.left(12)));
    QStringList ids;
    m_security->GetUserIDs(ids);
    // Without a usable password, "boss" is left out of the list just like a row that has none.
    EXPECT_EQ(ids, QStringList{QStringLiteral("clerk")});
}

// Acts as device memory for the manager's password checks. Reader() returns a function that
// captures this object, so the fake has to outlive any check made through it.
class DeviceReaderFake {
public:
    struct Read {
        uint32_t address;
        uint32_t count;
        uint16_t elementSize;
    };
    // A status below DEV_STATUS_ERROR makes the read succeed. An address that is not in the map
    // reads as a failed device.
    std::map<uint32_t, std::pair<QByteArray, uint8_t>> values;  // address -> bytes, status
    std::vector<Read> reads;

    CSecurityPassword::DeviceReader Reader()
    {
        return [this](CDeviceInfo device, uint32_t count, void* destination, uint8_t* status) {
            // Recorded before the lookup, so failed reads appear in the list as well.
            reads.push_back({device.m_Device.m_nAddress, count, device.m_Device.m_nSize});
            auto it = values.find(device.m_Device.m_nAddress);
            if (it == values.end()) {
                *status = DEV_STATUS_ERROR;
                return false;
            }
            // The request is count times element size, and no more than the stored bytes are
            // copied. Three words of two bytes take 6 of the 8 bytes in "abcdeXYZ"; with less data
            // the rest of the destination stays as it was.
            const size_t n = std::min<size_t>(size_t(it->second.first.size()), count * device.m_Device.m_nSize);
            std::memcpy(destination, it->second.first.constData(), n);
            *status = it->second.second;
            return it->second.second < DEV_STATUS_ERROR;
        };
    }
};

TEST_F(SecurityManagerTest, DevicePasswordsAreReadAtCheckTime)
{
    LoadWhole(DeviceSection());
    EXPECT_EQ(m_security->GetSecurityMode(), CSecurityManager::SECURITY_DEVICE);
    EXPECT_TRUE(m_security->IsValidLevel(2));
    EXPECT_FALSE(m_security->IsValidLevel(3));  // level 3 names no device
    // Without a reader nothing can be checked.
    EXPECT_FALSE(m_security->SetCurrentSecurityLevel(1, QStringLiteral("abcde")));

    DeviceReaderFake plc;
    m_security->SetFPDevBulkData(plc.Reader());
    // The read returns "abcdeX", so a comparison that ran past the fifth character would fail on
    // the X.
    plc.values[100] = {QByteArray("abcdeXYZ"), DEV_STATUS_VALID};  // a word device holds an even count
    plc.values[200] = {QByteArray("pw\0\0", 4), DEV_STATUS_VALID};  // three bytes, read as two words

    // Five bytes are read as three words and compared on five characters.
    EXPECT_TRUE(m_security->SetCurrentSecurityLevel(1, QStringLiteral("abcde")));
    EXPECT_EQ(m_security->GetCurrentSecurityLevel(), 1);
    EXPECT_EQ(m_security->GetCurrentSecurityTime(), 7u);
    ASSERT_EQ(plc.reads.size(), 1u);
    EXPECT_EQ(plc.reads[0].count, 3u);
    EXPECT_EQ(plc.reads[0].elementSize, 2);

    // The text ends at its first terminator; the size came with the code.
    m_security->ResetSecurityLevel();
    plc.reads.clear();
    EXPECT_TRUE(m_security->SetCurrentSecurityLevel(1, QStringLiteral("pw")));
    EXPECT_EQ(m_security->GetCurrentSecurityLevel(), 2);
    EXPECT_EQ(m_security->GetCurrentSecurityTime(), 9u);
    // Level 1 is read first and does not match, so the second read belongs to level 2. Its three
    // bytes round up to two words.
    ASSERT_EQ(plc.reads.size(), 2u);
    EXPECT_EQ(plc.reads[1].count, 2u);

    // A failed read ends the check, though level 2 would have matched.
    m_security->ResetSecurityLevel();
    plc.values[100].second = DEV_STATUS_ERROR;
    EXPECT_FALSE(m_security->SetCurrentSecurityLevel(1, QStringLiteral("pw")));

    // A device that holds no text grants nothing to an empty entry.
    plc.values[100] = {QByteArray(6, '\0'), DEV_STATUS_VALID};
    // Both devices answer with a valid status and enough bytes, so the refusal comes from the
    // empty text and not from a failed read.
    plc.values[200] = {QByteArray(4, '\0'), DEV_STATUS_VALID};
    EXPECT_FALSE(m_security->SetCurrentSecurityLevel(1, QString()));
    EXPECT_EQ(m_security->GetCurrentSecurityLevel(), 0);
}

TEST_F(SecurityManagerTest, DevicePasswordTooLargeForItsBufferIsNeverRead)
{
    SecuritySection s;
    s.scheme = kSecurityDevice;
    // The two levels straddle the limit of 100 bytes and use both ways of giving a size: 101 comes
    // from the device code, 100 from the size byte.
    s.levels = {PasswordLevel(0), DeviceLevel(1, 255, testsupport::MakeDevice(0, 0, 0, 1, 300, 101)),
                DeviceLevel(2, 100, testsupport::MakeDevice(0, 0, 0, 1, 400, 0))};
    testsupport::DebugLines debug;
    LoadWhole(s);
    EXPECT_EQ(debug.Lines().size(), 1);

    DeviceReaderFake plc;
    m_security->SetFPDevBulkData(plc.Reader());
    plc.values[300] = {QByteArray(101, 'a'), DEV_STATUS_VALID};
    plc.values[400] = {QByteArray(100, 'b'), DEV_STATUS_VALID};
    EXPECT_FALSE(m_security->SetCurrentSecurityLevel(1, QString(101, u'a')));
    // Level 1 is passed over and the check goes on to level 2, whereas a failed read would end it.
    ASSERT_EQ(plc.reads.size(), 1u);
    EXPECT_EQ(plc.reads[0].address, 400u);
    // The largest that fits is read whole.
    EXPECT_TRUE(m_security->SetCurrentSecurityLevel(1, QString(100, u'b')));
    EXPECT_EQ(m_security->GetCurrentSecurityLevel(), 2);
    // A level still counts as valid when its device is too large to read, unlike a level that
    // names no device.
    EXPECT_TRUE(m_security->IsValidLevel(1));
}

TEST_F(SecurityManagerTest, ProjectWithoutSchemeGrantsOnlyLevelZero)
{
    SecuritySection s;
    s.withScheme = false;
    // Zero means that no block follows the security byte; a block that cannot be read gives -1.
    EXPECT_EQ(Load(SectionBytes(s)), 0);

    QStringList ids;
    m_security->GetUserIDs(ids);
    EXPECT_TRUE(ids.isEmpty());
    // Level 0 can be granted without a scheme, yet it is not a valid level, because there is no
    // scheme to define it.
    EXPECT_FALSE(m_security->IsValidLevel(0));
    EXPECT_FALSE(m_security->SetCurrentSecurityLevel(1, QStringLiteral("any")));
    EXPECT_TRUE(m_security->SetCurrentSecurityLevel(0, QStringLiteral("any")));
    EXPECT_TRUE(m_security->UseSysKeypad());
}

// Every cut of a block, and every record whose counts claim more than is
// left, is refused whole: the manager keeps no scheme and grants nothing.
TEST_F(SecurityManagerTest, ShortOrUnreadableBlocksAreRefused)
{
    struct Fixture {
        const char* name;
        QByteArray bytes;
    };
    SecuritySection noScheme = ConstSection();
    noScheme.withScheme = false;
    // The literals contain zero bytes, so their lengths are given explicitly; without them
    // QByteArray would stop at the first zero.
    std::vector<Fixture> fixtures{{"scheme without its records", SectionBytes(noScheme).left(1)},
                                  {"counted text past the end", QByteArray("\x81\x00\x02\x05\x41\x00", 6)},
                                  {"user id past the end", QByteArray("\x81\x04\x01\x01\x41\x00\x09", 7)}};
    for (const SecuritySection& whole : {ConstSection(), UserSection(), DeviceSection()}) {
        const QByteArray bytes = SectionBytes(whole);
        // Starts at 1 because Load needs the security byte, and stops one short of the full size
        // because the complete block is valid.
        for (qsizetype cut = 1; cut < bytes.size(); ++cut)
            fixtures.push_back({"cut", bytes.left(cut)});
    }

    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(testing::Message() << f.name << " (" << f.bytes.size() << " bytes)");
        CSecurityManager::ResetForTesting();
        // Each fixture gets a fresh manager, so a scheme left by an earlier one cannot hide a
        // failure. The pointer is fetched again because the old one is not valid after a reset.
        m_security = CSecurityManager::Instance();
        m_security->Init();
        testsupport::DebugLines debug;
        EXPECT_EQ(Load(f.bytes), -1);
        // One line per refused block, counted from after Init because debug is created only then.
        EXPECT_EQ(debug.Lines().size(), 1);
        for (const QString& line : debug.Lines()) {
            // Fragments of the passwords in the constant and user sections; a refusal may be
            // logged, but not with them.
            EXPECT_FALSE(line.contains(QStringLiteral("4321")) || line.contains(QStringLiteral("secret")))
                << line.toStdString();
        }
        EXPECT_FALSE(m_security->IsValidLevel(0));
        EXPECT_FALSE(m_security->SetCurrentSecurityLevel(1, QStringLiteral("4321")));
        EXPECT_TRUE(m_security->UseSysKeypad());
    }
}

TEST_F(SecurityManagerTest, ParseReplacesTheSchemeAndInitDropsIt)
{
    LoadWhole(ConstSection());
    LoadWhole(UserSection());
    // No Init comes between the two loads, so the second parse itself has to discard the constant
    // passwords.
    EXPECT_FALSE(m_security->SetCurrentSecurityLevel(2, QStringLiteral("4321")));
    EXPECT_TRUE(m_security->IsValidLevel(1));
    m_security->Init();
    EXPECT_FALSE(m_security->IsValidLevel(0));
    // SECURITY_CONST is also the mode reported with no scheme, so the mode alone does not show
    // that passwords are loaded.
    EXPECT_EQ(m_security->GetSecurityMode(), CSecurityManager::SECURITY_CONST);
}

TEST_F(SecurityManagerTest, InstanceIsOneManagerUntilDeleted)
{
    EXPECT_EQ(CSecurityManager::Instance(), m_security);
    EXPECT_EQ(CSecurityManager::GetInstance(), m_security);
    // Deleting the manager must also clear the shared pointer. GetInstance() then returns null
    // instead of creating a manager, which is what Instance() does in SetUp.
    delete m_security;
    EXPECT_EQ(CSecurityManager::GetInstance(), nullptr);
}

}  // namespace
