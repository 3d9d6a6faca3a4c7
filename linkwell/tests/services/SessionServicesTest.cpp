/*
 * Drives the session side of CNimBDUtil against a temporary mirror: passwords, device and project
 * records, backup flags, environment settings, the clock and registry writes. Tests put files
 * where the panel's path lookup expects them, call util, and compare the result, the status word
 * and what was left on disk. The status carries an operation code in its upper 16 bits and, for
 * the clock, a Win32 error in the lower ones. Since the fixture's status is shared by successive
 * calls, tests set it back to 0 where an earlier value could hide a missing write. The clock and
 * the settings location are process-wide and are redirected so that the tests do not change the
 * computer's own.
 */
#include "linkwell/services/NimBDUtil.h"

#include "include/PathType.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/system/CommUtility.h"
#include "linkwell/services/CommManager.h"
#include "linkwell/tests/MirrorFixture.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Clock.h"
#include "platform/Win32Error.h"
#include "testsupport/ServiceFiles.h"
#include "tools/sampleproject/SampleProject.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

constexpr uint16_t kOwner = 129;

// A length byte and the characters of each password, as the tool sends them.
QByteArray PasswordRequest(const QString& oldPassword, const QString& newPassword)
{
    // The lengths count characters. An empty old password and "abc" give 00, 03 and six bytes of
    // text, 8 bytes in all.
    platform::ByteWriter out;
    out.WriteU8(uint8_t(oldPassword.size()));
    out.WriteUtf16(oldPassword);
    out.WriteU8(uint8_t(newPassword.size()));
    out.WriteUtf16(newPassword);
    return out.Data();
}

using linktest::U16At;
using linktest::U32At;

// A temporary mirror with the panel's configuration and project folders.
class SessionServices : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test works with paths to a
        // folder that was not created.
        ASSERT_TRUE(mirror.isValid());
        CProductInfo::SetPath(PATH_PRJROOT, mirror.path());
        // The backup folder is placed below the flash disk and so inside the mirror as well.
        CProductInfo::SetPath(PATH_BACKUPFILE, CProductInfo::PathText(PATH_FLASHDISK) + QStringLiteral("backup\\"));
        ASSERT_TRUE(QDir().mkpath(Local(CProductInfo::PathText(PATH_FLASHDISK))));
    }

    static QString Local(const QString& panelPath) { return CPanelPath::ToLocal(panelPath); }
    static QString UserInfoPath() { return Local(CCommUtility::ResourcePath(32)); }
    static QString HeaderPath() { return Local(CCommUtility::ResourcePath(64)); }

    // The function returns void because ASSERT macros need that. A failed assertion leaves only
    // this function: the test is marked as failed, but its caller goes on.
    static void WriteFile(const QString& path, const QByteArray& bytes)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // An empty result means the file could not be opened, which differs from an empty file.
    // Deleting a password leaves an empty file, so the two must not be mixed up.
    static std::optional<QByteArray> ReadFile(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }

    // Members are destroyed in reverse order: util goes first, then the singletons' guard, and the
    // mirror's folder is removed last.
    QTemporaryDir mirror;
    linktest::FreshSingletons fresh;
    CNimBDUtil util;
    uint32_t status = 0;
};

TEST_F(SessionServices, PasswordRequestsFollowTheStoredState)
{
    struct Case {
        const char* what;
        std::optional<QByteArray> stored;  // absent: no user file yet
        QByteArray request;
        // False only when the request is refused outright. A wrong old password still counts as a
        // handled request: the result is true, the status 0, and match alone tells the peer.
        bool result;
        uint32_t status;
        // 0 only when the old passwords were compared and differ; requests that are refused leave
        // it at 1.
        uint8_t match;
        QByteArray after;  // the user file afterwards
        bool inUse;        // the manager's password flag afterwards
    };
    const QByteArray none = testsupport::UserInfoFile(0, QString());
    const QByteArray secret = testsupport::UserInfoFile(1, QStringLiteral("secret"));
    const QString ten = QStringLiteral("0123456789");
    // Refusals carry 49 << 16 = 3211264 and leave the user file as it was. An old password is
    // needed exactly when one is stored, and a new one may have ten characters but not eleven. A
    // successful delete leaves an empty file and clears the manager's flag. The shortened request
    // drops from 20 bytes to 19, which splits its last character.
    const Case cases[] = {
        {"set a first password", std::nullopt, PasswordRequest({}, QStringLiteral("abc")), true, 0, 1,
         testsupport::UserInfoFile(1, QStringLiteral("abc")), true},
        {"set one of ten characters", none, PasswordRequest({}, ten), true, 0, 1, testsupport::UserInfoFile(1, ten),
         true},
        {"no password: an old one given", none, PasswordRequest(QStringLiteral("x"), QStringLiteral("y")), false,
         49u << 16, 1, none, false},
        {"no password: nothing new", none, PasswordRequest({}, {}), false, 49u << 16, 1, none, false},
        {"change with the right old one", secret, PasswordRequest(QStringLiteral("secret"), QStringLiteral("new")),
         true, 0, 1, testsupport::UserInfoFile(1, QStringLiteral("new")), true},
        {"change with a wrong old one", secret, PasswordRequest(QStringLiteral("secreT"), QStringLiteral("new")),
         true, 0, 0, secret, true},
        {"an old one that only starts the same", secret,
         PasswordRequest(QStringLiteral("secre"), QStringLiteral("new")), true, 0, 0, secret, true},
        {"delete with the right old one", secret, PasswordRequest(QStringLiteral("secret"), {}), true, 0, 1,
         QByteArray(), false},
        {"delete with a wrong old one", secret, PasswordRequest(QStringLiteral("other"), {}), true, 0, 0, secret,
         true},
        {"a password set but no old one given", secret, PasswordRequest({}, QStringLiteral("new")), false, 49u << 16,
         1, secret, true},
        {"a damaged flag", testsupport::UserInfoFile(2, QStringLiteral("secret")),
         PasswordRequest(QStringLiteral("secret"), QStringLiteral("new")), false, 49u << 16, 1,
         testsupport::UserInfoFile(2, QStringLiteral("secret")), true},
        {"a new password of eleven characters", secret,
         PasswordRequest(QStringLiteral("secret"), QStringLiteral("0123456789A")), false, 49u << 16, 1, secret, true},
        {"a request cut short", secret, PasswordRequest(QStringLiteral("secret"), QStringLiteral("new")).chopped(1),
         false, 49u << 16, 1, secret, true},
        {"an empty request", secret, QByteArray(), false, 49u << 16, 1, secret, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the first case could find a user file, and later ones the result of the
        // case before.
        QFile::remove(UserInfoPath());
        if (c.stored)
            WriteFile(UserInfoPath(), *c.stored);
        // The manager's flag is made to fit the stored file: true when the first byte is 1 or 2,
        // false for 0 or no file. The damaged value 2 thus counts as a password in use, and its
        // case expects the flag to stay set.
        CCommManager::GetInstance()->UsePassword(c.stored && c.stored->startsWith(char(1)) ? true
                                                 : c.stored && c.stored->startsWith(char(2)));
        status = 0;
        // Neither 0 nor 1, so a call that fails to write the answer is noticed.
        uint8_t match = 0xEE;
        EXPECT_EQ(util.ChangePassword(status, kOwner, c.request, match), c.result);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(match, c.match);
        // A file that cannot be read compares as "missing" and so cannot pass for the empty file
        // that a delete leaves.
        EXPECT_EQ(ReadFile(UserInfoPath()).value_or("missing"), c.after);
        EXPECT_EQ(CCommManager::GetInstance()->UsePassword(), c.inUse);
    }
}

TEST_F(SessionServices, ADeletedPasswordReadsAsNone)
{
    WriteFile(UserInfoPath(), testsupport::UserInfoFile(1, QStringLiteral("secret")));
    QByteArray record;
    ASSERT_TRUE(util.ReadUserInfo(status, kOwner, record));
    EXPECT_EQ(U16At(record, 0), 1);
    EXPECT_TRUE(CNimBDUtil::PasswordMatches(record, QStringLiteral("secret")));

    uint8_t match = 0;
    ASSERT_TRUE(util.ChangePassword(status, kOwner, PasswordRequest(QStringLiteral("secret"), {}), match));
    EXPECT_EQ(ReadFile(UserInfoPath()).value_or("missing"), QByteArray());
    ASSERT_TRUE(util.ReadUserInfo(status, kOwner, record));
    // An empty user file is read as a full record of 48 zero bytes. Its flag at offset 0 is then
    // 0, the state in which a first password can be set without an old one.
    EXPECT_EQ(record, QByteArray(48, '\0'));
    EXPECT_EQ(status, 0u);
    // The resource is free again for the next user.
    ASSERT_TRUE(util.ChangePassword(status, kOwner, PasswordRequest({}, QStringLiteral("again")), match));
    EXPECT_EQ(ReadFile(UserInfoPath()).value_or("missing"), testsupport::UserInfoFile(1, QStringLiteral("again")));
}

TEST_F(SessionServices, PasswordsMatchUpToTheirTerminatorsOnly)
{
    struct Case {
        QByteArray record;
        QString given;
        bool matches;
    };
    const QByteArray abc = testsupport::UserInfoFile(1, QStringLiteral("abc"));
    const QString ten = QStringLiteral("0123456789");
    QByteArray junkAfterEnd = abc;
    junkAfterEnd[12] = 'z';  // behind the terminator
    // Comparison ends at the first null character on either side, so "abc", a null and "zz" equals
    // "abc", and bytes behind the record's terminator do not count. Letter case does. Eleven
    // characters never match, even against a record built from the same eleven. An empty record
    // matches an empty password, while one cut to five bytes does not match "a".
    const Case cases[] = {
        {abc, QStringLiteral("abc"), true},
        {abc, QStringLiteral("abd"), false},
        {abc, QStringLiteral("ab"), false},
        {abc, QStringLiteral("abcd"), false},
        {abc, QString(), false},
        {abc, QStringLiteral("ABC"), false},
        {abc, QStringLiteral("abc") + QChar(0) + QStringLiteral("zz"), true},
        {junkAfterEnd, QStringLiteral("abc"), true},
        {testsupport::UserInfoFile(0, QString()), QString(), true},
        {testsupport::UserInfoFile(1, ten), ten, true},
        {testsupport::UserInfoFile(1, ten), ten + QStringLiteral("0"), false},
        {testsupport::UserInfoFile(1, ten + QStringLiteral("X")), ten + QStringLiteral("X"), false},
        {abc.left(5), QStringLiteral("a"), false},
        {QByteArray(), QString(), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CNimBDUtil::PasswordMatches(c.record, c.given), c.matches) << c.given.toStdString();
}

TEST_F(SessionServices, HeaderValuesReachTheDeviceAndProjectRecords)
{
    WriteFile(UserInfoPath(), testsupport::UserInfoFile(1, QStringLiteral("pw")));
    struct Case {
        uint16_t version;
        uint16_t reported;
    };
    // Versions below 1000 are reported times ten: 210 becomes 2100 and 999 becomes 9990, while
    // 1000 and 2100 stay as they are. The pair 999 and 1000 pins down the limit.
    for (const Case c : {Case{210, 2100}, Case{2100, 2100}, Case{999, 9990}, Case{1000, 1000}}) {
        testsupport::HeaderFile header;
        header.version = c.version;
        header.identity = 0x12345678;
        // The long name must not change the size of the device record, which is checked to be 358
        // bytes below.
        header.name = QByteArray(200, 'n');
        WriteFile(HeaderPath(), testsupport::WriteHeaderFile(header));
        QByteArray device;
        status = 0;
        ASSERT_TRUE(util.GetDeviceInfo(status, kOwner, device)) << c.version;
        ASSERT_EQ(device.size(), 358);
        EXPECT_EQ(U16At(device, 1), c.reported) << c.version;
    }
    QByteArray device;
    // The header on disk is now the loop's last one, with version 1000.
    ASSERT_TRUE(util.GetDeviceInfo(status, kOwner, device));
    // The first byte tells that a password is set, taken from the user file written at the start.
    EXPECT_EQ(uint8_t(device[0]), 1);
    // This word and the next stay at 2100 although the header says 1000, so they do not come from
    // the project.
    EXPECT_EQ(U16At(device, 3), 2100);
    EXPECT_EQ(U16At(device, 5), 2100);
    EXPECT_EQ(U16At(device, 274), 22);
    EXPECT_EQ(status, 0u);

    // The filler shows which half is written: the identity goes into bytes 4 to 7, and bytes 0 to
    // 3 must keep their 0x55.
    QByteArray id(8, '\x55');
    EXPECT_EQ(util.GetProjectId(id), 0u);
    EXPECT_EQ(U32At(id, 4), 0x12345678u);
    EXPECT_EQ(U32At(id, 0), 0x55555555u);

    QByteArray state;
    ASSERT_TRUE(util.GetProjectState(status, kOwner, state));
    ASSERT_EQ(state.size(), 43);
    // Both words are 2100 although the stored header has version 1000; only the identity at offset
    // 5 comes from the header here.
    EXPECT_EQ(U16At(state, 1), 2100);
    EXPECT_EQ(U16At(state, 3), 2100);
    EXPECT_EQ(U32At(state, 5), 0x12345678u);
}

TEST_F(SessionServices, TheSampleProjectNamesItsIdentityAndVersion)
{
    // Writes a whole project instead of a lone header, which also checks that the project folder
    // and the header's resource path lead to the same file.
    ASSERT_TRUE(testsupport::WriteProject(Local(CProductInfo::PathText(PATH_PRJSAVE)), sampleproject::SampleProject()));
    QByteArray id;
    EXPECT_EQ(util.GetProjectId(id), 0u);
    EXPECT_EQ(U32At(id, 4), sampleproject::kProjectIdentity);
    QByteArray device;
    ASSERT_TRUE(util.GetDeviceInfo(status, kOwner, device));
    EXPECT_EQ(U16At(device, 1), 2100);
}

TEST_F(SessionServices, APanelWithoutAProjectStillDescribesItself)
{
    QByteArray device;
    // A missing header does not make the device record fail; the version at offset 1 is simply 0.
    // The project's identity and state do fail, as checked below.
    ASSERT_TRUE(util.GetDeviceInfo(status, kOwner, device));
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(uint8_t(device[0]), 0);  // no password: the user file was made empty
    EXPECT_EQ(U16At(device, 1), 0);
    EXPECT_EQ(U16At(device, 3), 2100);
    // The flash disk is there and reports a size.
    EXPECT_EQ(uint8_t(device[13]), 1);
    EXPECT_NE(U32At(device, 14), 0u);

    // The identity needs the header: its failure is the reply's status.
    QByteArray id;
    EXPECT_NE(util.GetProjectId(id), 0u);
    EXPECT_EQ(U32At(id, 4), 0u);
    QByteArray state;
    // Cleared so that the value checked below can only come from this call.
    status = 0;
    EXPECT_FALSE(util.GetProjectState(status, kOwner, state));
    EXPECT_NE(status, 0u);

    // A header too short for its fields reads as no identity and no version.
    testsupport::HeaderFile header;
    header.identity = 7;
    WriteFile(HeaderPath(), testsupport::WriteHeaderFile(header).chopped(3));
    // The damaged header can still be opened, so the call succeeds with identity 0. A missing
    // header gives the same identity but an error as well.
    EXPECT_EQ(util.GetProjectId(id), 0u);
    EXPECT_EQ(U32At(id, 4), 0u);
    ASSERT_TRUE(util.GetDeviceInfo(status, kOwner, device));
    EXPECT_EQ(U16At(device, 1), 0);
}

TEST_F(SessionServices, BackupFlagsNameTheDataFoldersThatHoldEntries)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, QString>> files;  // root, path below it
        std::vector<std::pair<int, QString>> folders;
        uint16_t flags;
    };
    // Each flags value joins the bits of what was found: memo and still pictures give 0x0020 +
    // 0x0040 = 0x0060, and a USB logging file 0x2000 + 0x0008. Bits can have more than one cause:
    // 0x0002 is set by project.zip and by a USB alarm file. A folder counts once it holds a file
    // or a sub-folder, so an empty one gives 0.
    const Case cases[] = {
        {"nothing", {}, {}, 0},
        {"project.zip alone", {{PATH_BACKUPFILE, QStringLiteral("project.zip")}}, {}, 0x0003},
        {"an SD recipe and a CF logging file",
         {{PATH_SDCARD, QStringLiteral("Recipe\\r.csv")}, {PATH_CFCARD, QStringLiteral("Logging\\l.csv")}}, {},
         0x100C},
        {"an empty recipe folder", {}, {{PATH_CFCARD, QStringLiteral("Recipe")}}, 0},
        {"a USB alarm file", {{PATH_USB, QStringLiteral("Alarm\\a.csv")}}, {}, 0x0002},
        {"screen captures on SD and CF",
         {{PATH_SDCARD, QStringLiteral("ScreenCapture\\1.bmp")}, {PATH_CFCARD, QStringLiteral("ScreenCapture\\2.bmp")}},
         {},
         0x4010},
        {"a USB logging file", {{PATH_USB, QStringLiteral("Logging\\l.csv")}}, {}, 0x2008},
        {"a sub-folder counts as an entry", {}, {{PATH_USB, QStringLiteral("Movie\\day1")}}, 0x0080},
        {"memo and still pictures", {{PATH_CFCARD, QStringLiteral("Memo\\m.txt")}, {PATH_SDCARD, QStringLiteral("MovieStill\\s.jpg")}},
         {},
         0x0060},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Entries of the previous case would add their bits to this one, so the four roots are
        // emptied first.
        for (const int root : {PATH_CFCARD, PATH_USB, PATH_SDCARD, PATH_BACKUPFILE})
            QDir(Local(CProductInfo::PathText(root))).removeRecursively();
        for (const auto& [root, path] : c.files)
            WriteFile(Local(CProductInfo::PathText(root) + path), "x");
        for (const auto& [root, path] : c.folders)
            ASSERT_TRUE(QDir().mkpath(Local(CProductInfo::PathText(root) + path)));
        // Starts with every bit set, so the case with no files proves that the word is really
        // written.
        uint16_t flags = 0xFFFF;
        EXPECT_TRUE(util.GetBackupFlags(status, flags));
        EXPECT_EQ(flags, c.flags);
    }
}

TEST_F(SessionServices, EnvironmentSettingsAreReadButNeverSavedOnThePc)
{
    struct Case {
        float percent;
        uint16_t word;
    };
    // The low byte is 0xFF in each word and the high byte grows with the percentage: 128 at 0, 152
    // at 50 and 176 at 100, so 50 gives 152 * 256 + 255 = 39167. Values outside 0 to 100 are held
    // at the nearer end. NaN gives the lower end; it needs its own care because comparisons with
    // it are false and converting it to an integer is undefined.
    for (const Case c : {Case{50.0f, 39167}, Case{0.0f, 33023}, Case{100.0f, 45311}, Case{-5.0f, 33023},
                         Case{1e30f, 45311}, Case{std::numeric_limits<float>::quiet_NaN(), 33023}})
        EXPECT_EQ(CNimBDUtil::ContrastWord(c.percent), c.word) << c.percent;

    // Saving does nothing on the PC, and the operation says so.
    platform::ByteWriter value;
    value.WriteF32(50.0f);
    EXPECT_FALSE(util.SetEnvSetting(status, 0, 1, value.Data()));
    EXPECT_EQ(status, 0x2C34u << 16);

    // Settings that cannot be read.
    const QString settings = Local(CProductInfo::PathText(PATH_CONFIG) + QStringLiteral("hmipc_conn.inf"));
    // A folder takes the place of the settings file, so opening it as a file fails. The file has
    // to go first, because mkpath cannot create a folder where a file of that name exists. The
    // status then differs from that of a failed save.
    QFile::remove(settings);
    ASSERT_TRUE(QDir().mkpath(settings));
    status = 0;
    EXPECT_FALSE(util.SetEnvSetting(status, 0, 2, QByteArray(4, '\0')));
    EXPECT_EQ(status, 0x2C36u << 16);
}

TEST_F(SessionServices, TheClockIsSetOnlyWithThePrivilege)
{
    platform::FakeClock clock;
    // Declared after the clock it refers to, and therefore destroyed before it.
    platform::ScopedClock scopedClock(clock);
    std::vector<platform::LocalTime> settings;
    bool privileged = false;
    // The setter only records the time and reports success or failure; it does not move the fake
    // clock. The number of recorded times shows how often the service tried.
    CNimBDUtil::SetLocalTimeSetter([&](const platform::LocalTime& time) {
        settings.push_back(time);
        if (!privileged)
            platform::SetLastError(ERROR_ACCESS_DENIED);
        return privileged;
    });
    platform::LocalTime time = clock.Now();
    // Five hours on, wrapped at midnight: 22 becomes 3. The hour therefore differs from the
    // clock's at any time of day.
    time.hour = uint16_t((time.hour + 5) % 24);

    EXPECT_FALSE(util.SetSystemTime(status, time));
    // The upper half names the operation and the lower half keeps the setter's last error: 52 *
    // 65536 + 5 = 3407877.
    EXPECT_EQ(status, (52u << 16) + ERROR_ACCESS_DENIED);

    // Set, but the fake clock keeps its hour: the time is set once more.
    privileged = true;
    settings.clear();
    status = 0;
    EXPECT_TRUE(util.SetSystemTime(status, time));
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(settings.size(), 2u);
    // The clock already shows that hour: once is enough.
    settings.clear();
    EXPECT_TRUE(util.SetSystemTime(status, clock.Now()));
    EXPECT_EQ(settings.size(), 1u);

    // A time that does not exist is never handed on.
    settings.clear();
    platform::LocalTime bad = clock.Now();
    // Month 13 is refused before the setter is called, so the error comes from the service's own
    // check and no time is recorded.
    bad.month = 13;
    EXPECT_FALSE(util.SetSystemTime(status, bad));
    EXPECT_EQ(status, (52u << 16) + ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(settings.empty());
    // The setter is static and outlives the test, while its lambda refers to local variables. It
    // must be removed before they go out of scope. The checks above use EXPECT, so a failed one
    // still reaches this line.
    CNimBDUtil::SetLocalTimeSetter({});
}

// Whether this process may set the system clock (CAP_SYS_TIME in effect).
bool MaySetTheClock()
{
    QFile status(QStringLiteral("/proc/self/status"));
    // If the state cannot be read the answer is yes, which skips the test below instead of risking
    // a change to the real clock.
    if (!status.open(QIODevice::ReadOnly))
        return true;
    // The mask is hexadecimal text behind the seven characters of "CapEff:", and CAP_SYS_TIME is
    // bit 25. A mask of 2000000 gives true, a mask of 0 false.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("CapEff:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> 25) & 1;
    return true;
}

TEST_F(SessionServices, WithoutThePrivilegeTheKernelsClockIsLeftAlone)
{
    // No setter is installed here, so the request goes to the system itself. With the privilege it
    // would really change the computer's time.
    if (MaySetTheClock())
        GTEST_SKIP() << "this process may set the system clock";
    platform::LocalTime time = platform::CurrentClock().Now();
    time.year = 2031;
    EXPECT_FALSE(util.SetSystemTime(status, time));
    EXPECT_EQ(status, (52u << 16) + ERROR_ACCESS_DENIED);
    EXPECT_NE(platform::CurrentClock().Now().year, 2031);
}

TEST_F(SessionServices, RegistryWritesStayInTheProgramsOwnSettings)
{
    QTemporaryDir settingsFolder;
    ASSERT_TRUE(settingsFolder.isValid());
    // Sends the user's INI settings to the temporary folder. This has to come before the first
    // QSettings object, since existing ones keep their path.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
    // Text values are sent in UTF-16 with a terminating null character, which must not show up in
    // the stored value.
    auto text = [](const QString& s) {
        platform::ByteWriter out;
        out.WriteUtf16(s);
        out.WriteU16(0);
        return out.Data();
    };
    auto word = [](uint32_t v) {
        platform::ByteWriter out;
        out.WriteU32(v);
        return out.Data();
    };
    constexpr uint32_t kUser = 0x80000001;
    constexpr uint32_t kMachine = 0x80000002;
    const QString own = QStringLiteral("Software\\Tovu\\Farview 2.10\\Option");
    struct Case {
        const char* what;
        uint32_t root;
        QString key;
        QString name;
        uint16_t type;
        QByteArray data;
        // Set only to claim a length other than the real one.
        std::optional<uint32_t> length;  // the data's size when absent
        uint32_t error;
        QString setting;  // where the value lands, empty: nowhere
        QString value;
    };
    // The part of the key below the program's own becomes the settings group, so "Option" and
    // "Name" end up as "Option/Name". The key is compared without regard to case but only up to a
    // whole component, which is why 2.100 does not pass as 2.10. A foreign root or key gives
    // access denied; a bad name, length or size under the own key gives invalid parameter, such as
    // a claim of 400 bytes with 4 supplied.
    const Case cases[] = {
        {"a word", kUser, own, QStringLiteral("MonitorElapse"), 4, word(10), {}, 0,
         QStringLiteral("Option/MonitorElapse"), QStringLiteral("10")},
        {"a text, any case of the key", kUser, QStringLiteral("software\\TOVU\\Farview 2.10\\Option"),
         QStringLiteral("Name"), 1, text(QStringLiteral("Line 1")), {}, 0, QStringLiteral("Option/Name"),
         QStringLiteral("Line 1")},
        {"bytes", kUser, own, QStringLiteral("Blob"), 3, QByteArray("\x01\x02\x03", 3), {}, 0,
         QStringLiteral("Option/Blob"), QStringLiteral("\x01\x02\x03")},
        {"the machine's root", kMachine, own, QStringLiteral("Evil"), 4, word(1), {}, ERROR_ACCESS_DENIED, {}, {}},
        {"another program's key", kUser, QStringLiteral("Software\\Other\\Run"), QStringLiteral("Evil"), 1,
         text(QStringLiteral("x")), {}, ERROR_ACCESS_DENIED, {}, {}},
        {"a key that only starts like ours", kUser, QStringLiteral("Software\\Tovu\\Farview 2.100"),
         QStringLiteral("Evil"), 1, text(QStringLiteral("x")), {}, ERROR_ACCESS_DENIED, {}, {}},
        {"a value name that opens a sub-key", kUser, own, QStringLiteral("a\\b"), 1, text(QStringLiteral("x")), {},
         ERROR_INVALID_PARAMETER, {}, {}},
        {"a length past the data", kUser, own, QStringLiteral("Long"), 3, QByteArray(4, 'x'), 400u,
         ERROR_INVALID_PARAMETER, {}, {}},
        {"a word of two bytes", kUser, own, QStringLiteral("Short"), 4, QByteArray(2, '\0'), {},
         ERROR_INVALID_PARAMETER, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(util.SetRegistryValue(c.root, c.key, c.name, c.type, c.length.value_or(uint32_t(c.data.size())),
                                        c.data),
                  c.error);
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tovu"),
                           QStringLiteral("Farview 2.10"));
        // Refused cases have no place to look up here; the list of keys after the loop covers
        // them.
        if (!c.setting.isEmpty())
            EXPECT_EQ(settings.value(c.setting).toString(), c.value);
    }
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tovu"),
                       QStringLiteral("Farview 2.10"));
    // Exactly the three accepted values exist. This proves that no refused write left anything
    // behind, not even under another group.
    EXPECT_EQ(settings.allKeys(),
              (QStringList{QStringLiteral("Option/Blob"), QStringLiteral("Option/MonitorElapse"),
                           QStringLiteral("Option/Name")}));
}

}  // namespace
