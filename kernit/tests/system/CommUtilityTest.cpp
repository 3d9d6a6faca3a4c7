/*
 * Exercises the communication utility singleton end to end: occupying and releasing numbered
 * resources, reading and writing the files behind them, building initial files, logging, memory
 * checks, program resources and library registration. Each test works on a folder tree that
 * mirrors the panel's disks, so results are checked both through the call and in the bytes left on
 * disk. Time comes from a fake clock: a blocked call ends when the test advances it, and time
 * stamps in files are constant. The singleton and the settings are process-wide state, so the
 * fixture resets them around every test. File access follows a fixed order: occupy a resource, use
 * the returned pointer, then release it.
 */
#include "kernit/system/CommUtility.h"

#include "include/UserMessages.h"
#include "kernit/security/Encryption.h"
#include "kernit/system/EngineEnvSettings.h"
#include "kernit/resources/ResourceModule.h"
#include "kernit/tests/MirrorFixture.h"
#include "platform/ByteReader.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/Folders.h"
#include "platform/Win32Error.h"
#include "platform/Poster.h"
#include "testsupport/DebugLines.h"

#include <QDir>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <future>

namespace {

// SetUp hands this to CProductInfo, and the memory test expects it back as the target window of
// each recorded message.
constexpr platform::WindowId kMainWindow = 77;

class CommUtilityTest : public MirrorTest {
protected:
    void SetUp() override
    {
        // The order matters: the mirror and its folders come first and the old singleton is
        // dropped before Instance() is called, because construction already writes runtime.inf and
        // must do so into this test's mirror.
        MirrorTest::SetUp();
        MakeFolder(QStringLiteral("/FlashDisk/TovuProduct"));
        MakeFolder(QStringLiteral("/FlashDisk/data"));
        CEngineEnvSettings::ResetForTesting();
        CCommUtility::ResetForTesting();
        CProductInfo::SetMainWindow(kMainWindow);
        m_util = CCommUtility::Instance();
    }
    void TearDown() override
    {
        // Must run before the base class tears down the mirror, since destroying the utility can
        // still write a pending debug buffer to debug.txt.
        CCommUtility::ResetForTesting();
        CEngineEnvSettings::ResetForTesting();
        MirrorTest::TearDown();
    }

    // Returns the marker "<missing>" when the file can't be opened, so a comparison tells an
    // absent file from an empty one. The marker is nine bytes long, which matters to checks that
    // look at the size alone.
    QByteArray FileBytes(const QString& rest) const
    {
        QFile file(Local(rest));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Takes one resource with time-out 0, which means the default of one second. The wait runs on
    // the fake clock, so calling this for a resource that is still held would block with nobody
    // advancing time. Pass a non-zero owner, as 0 marks a free resource. The expectation doesn't
    // stop the test, so a failed call can return null.
    _tagHMIResource* Occupy(uint8_t id, uint16_t owner)
    {
        std::array<_tagHMIResource*, 1> out{};
        uint32_t error = 0;
        const uint8_t ids[] = {id};
        EXPECT_TRUE(m_util->OccupyResource(error, 0, ids, owner, out));
        return out[0];
    }

    // Halves the byte count to get UTF-16 units, so an odd last byte is ignored. A byte order mark
    // is not stripped and shows up as the character U+FEFF.
    static QString Utf16(const QByteArray& bytes)
    {
        platform::ByteReader in(bytes.constData(), size_t(bytes.size()));
        return in.ReadUtf16(in.Remaining() / 2);
    }

    // Declared before m_useClock, which refers to it: members are built in this order and
    // destroyed in reverse. Both exist before SetUp runs, so the singleton is constructed under
    // the fake clock.
    platform::FakeClock m_clock;
    platform::ScopedClock m_useClock{m_clock};
    // Not owned. It dangles once CCommUtility::ResetForTesting() has run, so a test that resets
    // early must not use it afterwards.
    CCommUtility* m_util = nullptr;
};

// The high word is 0x2C00 plus the resource ID plus step 7, the low word is the owner that holds
// the resource. For ID 32 and owner 5: 0x2C00 + 0x20 + 7 = 0x2C27, giving 0x2C270005. The shift
// binds tighter than the OR, so the owner stays in the low word.
constexpr uint32_t TimeoutCode(uint8_t id, uint16_t owner) { return uint32_t(0x2C00 + id + 7) << 16 | owner; }

}  // namespace

TEST_F(CommUtilityTest, ATakenResourceTimesOutAfterTheDefaultSecond)
{
    _tagHMIResource* held = Occupy(32, 5);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->owner, 5);

    // The second call blocks, so it needs its own thread. With the default launch policy it could
    // be deferred until get(), and no waiter would ever appear on the clock.
    auto second = std::async(std::launch::async, [this] {
        std::array<_tagHMIResource*, 1> out{};
        uint32_t error = 0;
        const uint8_t ids[] = {32};
        const bool ok = m_util->OccupyResource(error, 0, ids, 9, out);
        return std::make_pair(ok, error);
    });
    // Time may move only once the other thread is waiting; advancing earlier would be lost on a
    // wait that hadn't started. Then 999 ms must leave it blocked and the next millisecond
    // completes the default 1000.
    ASSERT_TRUE(m_clock.WaitForWaiters(1));
    m_clock.Advance(999);
    EXPECT_NE(second.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    m_clock.Advance(1);
    const auto [ok, error] = second.get();
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, TimeoutCode(32, 5));
    EXPECT_EQ(error, 0x2C270005u);
    // The failed attempt by owner 9 leaves the holder unchanged; the holder is only named in the
    // error code.
    EXPECT_EQ(held->owner, 5);

    // Releasing sets the owner back to 0 and signals the event, the two signs of a free resource
    // used throughout these tests.
    uint32_t unused = 0;
    _tagHMIResource* list[] = {held};
    EXPECT_TRUE(m_util->ReleaseResource(unused, list));
    EXPECT_EQ(held->owner, 0);
    EXPECT_TRUE(held->event->IsSet());
}

TEST_F(CommUtilityTest, AFailedOccupationGivesBackWhatItTook)
{
    // An unknown ID: false, error word untouched, the first resource free again.
    std::array<_tagHMIResource*, 2> out{};
    // An arbitrary non-zero start value shows that the call leaves the error word alone for an
    // unknown ID, unlike for a time-out.
    uint32_t error = 0xABCD;
    const uint8_t withUnknown[] = {32, 200};
    EXPECT_FALSE(m_util->OccupyResource(error, 0, withUnknown, 4, out));
    EXPECT_EQ(error, 0xABCDu);
    // The output slot still points to the resource after the rollback. A non-null slot therefore
    // doesn't prove ownership; only the return value does.
    ASSERT_NE(out[0], nullptr);
    EXPECT_EQ(out[0]->owner, 0);
    EXPECT_TRUE(out[0]->event->IsSet());

    // A time-out on the second resource frees the first.
    Occupy(96, 11);
    auto failing = std::async(std::launch::async, [this] {
        std::array<_tagHMIResource*, 2> taken{};
        uint32_t code = 0;
        const uint8_t ids[] = {64, 96};
        // 0x10000 + 20 is 65556, whose low 16 bits are 20, so the wait lasts 20 ms. Resource 64 is
        // free and taken at once, which leaves 96 as the one wait the clock sees.
        const bool ok = m_util->OccupyResource(code, 0x10000 + 20, ids, 3, taken);
        return std::make_tuple(ok, code, taken[0]);
    });
    ASSERT_TRUE(m_clock.WaitForWaiters(1));
    m_clock.Advance(20);  // larger time-outs use their low 16 bits
    const auto [ok, code, first] = failing.get();
    EXPECT_FALSE(ok);
    EXPECT_EQ(code, TimeoutCode(96, 11));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->id, 64);
    EXPECT_EQ(first->owner, 0);
    EXPECT_TRUE(first->event->IsSet());

    // Too few output slots is refused before anything is taken.
    std::array<_tagHMIResource*, 1> small{};
    const uint8_t two[] = {16, 64};
    EXPECT_FALSE(m_util->OccupyResource(error, 0, two, 1, small));
    EXPECT_EQ(small[0], nullptr);
}

TEST_F(CommUtilityTest, ReadingAndWritingTheFileOfAnOccupiedResource)
{
    // 70000 bytes exceed 0xFFFF (65535), the largest 16-bit count. The pattern i * 7 makes
    // neighbouring bytes differ and repeats only every 256 bytes, so a read from a slightly wrong
    // offset doesn't match.
    QByteArray header(70000, '\0');
    for (int i = 0; i < header.size(); ++i)
        header[i] = char(i * 7);
    MakeFile(QStringLiteral("/FlashDisk/data/header.dat"), header);

    // Occupying and releasing at once yields a valid pointer to a resource nobody holds. Both file
    // calls must then refuse it and leave this start value of the error word in place.
    uint32_t error = 0x1234;
    QByteArray buffer;
    uint32_t read = 0;
    std::array<_tagHMIResource*, 1> out{};
    const uint8_t ids[] = {64};
    ASSERT_TRUE(m_util->OccupyResource(error, 0, ids, 7, out));
    m_util->ReleaseResource(error, out);
    EXPECT_FALSE(m_util->ReadFileData(error, out[0], buffer, 0, 4, read));  // not occupied
    EXPECT_FALSE(m_util->WriteFileData(error, out[0], std::span<const uint8_t>(), 0, false));
    EXPECT_EQ(error, 0x1234u);

    _tagHMIResource* resource = Occupy(64, 7);
    // A count of 0xFFFF means up to the end of the file, so offset 10 yields 69990 bytes. Other
    // counts are cut at the end: 8 bytes asked for at 69998 give 2. An offset past the end is a
    // success with zero bytes, not an error.
    const struct {
        uint32_t offset;
        uint32_t count;
        QByteArray expected;
    } reads[] = {
        {0, 0xFFFF, header},         // the whole file, though longer than 0xFFFF
        {10, 0xFFFF, header.mid(10)},
        {2, 4, header.mid(2, 4)},
        {69998, 8, header.mid(69998)},
        {80000, 4, QByteArray()},
    };
    // The buffer is reused between cases, so each read has to replace its contents; the last case
    // expects it empty after it held two bytes.
    for (const auto& r : reads) {
        ASSERT_TRUE(m_util->ReadFileData(error, resource, buffer, r.offset, r.count, read)) << r.offset;
        EXPECT_EQ(buffer, r.expected) << r.offset;
        EXPECT_EQ(read, uint32_t(r.expected.size())) << r.offset;
    }

    // The last argument decides what happens behind the written data. With false the old tail
    // stays; with true the file ends after the data, here at 5 + 3 = 8 bytes. Writing at offset 10
    // of that 8-byte file fills the gap with two zero bytes and gives 13.
    const uint8_t data[] = {'a', 'b', 'c'};
    ASSERT_TRUE(m_util->WriteFileData(error, resource, data, 5, false));
    EXPECT_EQ(FileBytes(QStringLiteral("/FlashDisk/data/header.dat")),
              header.left(5) + "abc" + header.mid(8));
    ASSERT_TRUE(m_util->WriteFileData(error, resource, data, 5, true));
    EXPECT_EQ(FileBytes(QStringLiteral("/FlashDisk/data/header.dat")), header.left(5) + "abc");
    ASSERT_TRUE(m_util->WriteFileData(error, resource, data, 10, true));
    EXPECT_EQ(FileBytes(QStringLiteral("/FlashDisk/data/header.dat")),
              header.left(5) + "abc" + QByteArray(2, '\0') + "abc");
    // Writing must leave no working or backup file beside the data file.
    EXPECT_EQ(QDir(Local(QStringLiteral("/FlashDisk/data"))).entryList(QDir::Files),
              QStringList{QStringLiteral("header.dat")});
}

TEST_F(CommUtilityTest, MissingFilesAreMadeByTheirCreatorsOrReportStepOne)
{
    uint32_t error = 0;
    QByteArray buffer;
    uint32_t read = 0;

    // header.dat has no creator.
    EXPECT_FALSE(m_util->ReadFileData(error, Occupy(64, 1), buffer, 0, 0xFFFF, read));
    // Same scheme as TimeoutCode but with step 1 and no owner: 0x2C00 + 64 + 1 = 0x2C41 in the
    // high word, 0 in the low word.
    EXPECT_EQ(error, 0x2C410000u);

    // userinfo.dat starts as 22 zero bytes.
    ASSERT_TRUE(m_util->ReadFileData(error, Occupy(32, 1), buffer, 0, 0xFFFF, read));
    EXPECT_EQ(buffer, QByteArray(22, '\0'));
    EXPECT_EQ(FileBytes(QStringLiteral("/FlashDisk/userinfo.dat")), QByteArray(22, '\0'));

    // The result says whether a file was made, so false for a file that already exists is not a
    // failure of the disk.
    EXPECT_FALSE(m_util->CreateInitFile(32));  // exists now
    EXPECT_FALSE(m_util->CreateInitFile(16));
    EXPECT_TRUE(m_util->CreateInitFile(80));
    // A 9-byte header and 18 records of 44 bytes make 801 bytes.
    EXPECT_EQ(FileBytes(QStringLiteral("/FlashDisk/TovuProduct/verinfo.inf")).size(), 9 + 18 * 44);
}

TEST_F(CommUtilityTest, VersionFileIsLaidOutAndRebuiltWhenOutdated)
{
    uint32_t error = 0;
    ASSERT_TRUE(CCommUtility::tCreateInitVersionFile(error));
    const QByteArray made = FileBytes(QStringLiteral("/FlashDisk/TovuProduct/verinfo.inf"));
    // The reader moves forward with each call, so the order of these checks is the file layout: a
    // one-byte mark and four 16-bit words form the 9-byte header, the last word being the record
    // count. Each record is a name field of 20 UTF-16 units (40 bytes) and two 16-bit words, 44
    // bytes in all.
    platform::ByteReader in(made.constData(), size_t(made.size()));
    EXPECT_EQ(in.ReadU8(), 0xF0);
    EXPECT_EQ(in.ReadU16(), 2100);
    EXPECT_EQ(in.ReadU16(), 1000);
    EXPECT_EQ(in.ReadU16(), 2100);
    EXPECT_EQ(in.ReadU16(), 18);
    EXPECT_EQ(in.ReadUtf16Field(20), QStringLiteral("Alertor.dll"));
    EXPECT_EQ(in.ReadU16(), 2100);
    EXPECT_EQ(in.ReadU16(), 22);
    // Jumps to the 18th and last record at 9 + 17 * 44 = 757. Its 40-byte name and the 4 skipped
    // bytes end at 801, exactly the end of the file.
    in.Seek(9 + 17 * 44);
    EXPECT_EQ(in.ReadUtf16Field(20), QStringLiteral("Renewer.exe"));
    in.Skip(4);
    EXPECT_TRUE(in.Ok());
    EXPECT_TRUE(in.AtEnd());

    // Extra bytes after a current header don't make the file outdated, so this one must come back
    // unchanged.
    QByteArray longerValid = made + QByteArray(100, 'z');
    QByteArray lowVersion = made;
    // The version is the little-endian word after the mark: 0xE7, 0x03 is 0x03E7 = 999, one below
    // the lowest accepted value. The mark stays valid, so the version alone triggers the rebuild.
    lowVersion[1] = char(0xE7);  // 999
    lowVersion[2] = char(0x03);
    // The three-byte case carries a valid mark and version (0x0834 = 2100) and fails only on its
    // length. The first two cases are longer than the 801 bytes of a fresh file, so leftovers of
    // an overwrite without truncation would be noticed.
    const struct {
        const char* what;
        QByteArray file;
        bool rebuilt;
    } cases[] = {
        {"mark 0xE0", QByteArray(1200, '\xE0'), true},
        {"version below 1000", lowVersion + QByteArray(300, 'q'), true},
        {"shorter than the header", QByteArray("\xF0\x34\x08", 3), true},
        {"empty", QByteArray(), true},
        {"current", longerValid, false},
    };
    // Held during all cases while the file is swapped underneath, which shows that the age check
    // belongs to the read and not to the occupation.
    _tagHMIResource* resource = Occupy(80, 2);
    for (const auto& c : cases) {
        MakeFile(QStringLiteral("/FlashDisk/TovuProduct/verinfo.inf"), c.file);
        QByteArray buffer;
        uint32_t read = 0;
        ASSERT_TRUE(m_util->ReadFileData(error, resource, buffer, 0, 0xFFFF, read)) << c.what;
        // Rebuilt whole: nothing of the longer old file stays behind.
        EXPECT_EQ(buffer, c.rebuilt ? made : c.file) << c.what;
        EXPECT_EQ(FileBytes(QStringLiteral("/FlashDisk/TovuProduct/verinfo.inf")), c.rebuilt ? made : c.file)
            << c.what;
    }
}

TEST_F(CommUtilityTest, RemoteUserFileIsDecipheredInMemoryOnly)
{
    uint32_t error = 0;
    QByteArray buffer;
    uint32_t read = 0;
    _tagHMIResource* resource = Occupy(128, 8);
    ASSERT_TRUE(m_util->ReadFileData(error, resource, buffer, 0, 0xFFFF, read));
    EXPECT_EQ(buffer, QByteArray(22, '\0'));

    // The password is stored as UTF-16 from byte 26, the low byte of each character at 26 + 2 * i
    // and the high byte left 0. Its six characters fill the 12 bytes that are searched for in the
    // stored file below.
    QByteArray record(48, '\0');
    record[24] = 1;
    const QString password = QStringLiteral("s3cret");
    for (qsizetype i = 0; i < password.size(); ++i)
        record[26 + 2 * i] = char(password.at(i).unicode());
    ASSERT_TRUE(m_util->WriteFileData(error, resource,
                                      std::span(reinterpret_cast<const uint8_t*>(record.constData()), 48), 0, true));

    // The 48 enciphered bytes are followed by one trailer byte, hence 49. The stored size
    // therefore differs from the size that callers see.
    const QByteArray stored = FileBytes(QStringLiteral("/FlashDisk/Ruserinfo.dat"));
    EXPECT_EQ(stored.size(), 49);
    EXPECT_FALSE(stored.contains(record.mid(26, 12)));
    QByteArray plain;
    ASSERT_EQ(CEncryption::DecryptBuffer(stored, CEncryption::RemoteUserKey(), plain), 0u);
    EXPECT_EQ(plain, record);

    // Offsets count in the deciphered data: 24 skips half of the 48-byte record, whatever the
    // layout on disk.
    ASSERT_TRUE(m_util->ReadFileData(error, resource, buffer, 24, 0xFFFF, read));
    EXPECT_EQ(buffer, record.mid(24));
    // No clear working copy anywhere in the mirror.
    EXPECT_FALSE(QFile::exists(Local(QStringLiteral("/FlashDisk/Ruserinfo_tmp.dat"))));
    EXPECT_FALSE(m_util->CreateInitFile(128));
}

TEST_F(CommUtilityTest, AnUndecipherableRemoteUserFileIsReportedAndKept)
{
    // A stored file is whole cipher blocks plus one trailer byte. The first case leaves 9 bytes
    // before the trailer, which is no whole number of blocks; the second has 16 good-sized bytes
    // but ends in a trailer value that is not accepted.
    const struct {
        const char* what;
        QByteArray stored;
    } cases[] = {
        {"not whole blocks", QByteArray("\x11\x22\x33\x44\x55\x66\x77\x88\x99\x10", 10)},
        {"trailer out of range", QByteArray(16, '\x5a') + 'z'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeFile(QStringLiteral("/FlashDisk/Ruserinfo.dat"), c.stored);
        testsupport::DebugLines lines;
        uint32_t error = 0;
        QByteArray buffer;
        uint32_t read = 0;
        _tagHMIResource* resource = Occupy(128, 8);
        EXPECT_FALSE(m_util->ReadFileData(error, resource, buffer, 0, 0xFFFF, read));
        // A file that can't be deciphered reports the platform's own error code instead of the
        // 0x2C… word built from resource ID and step.
        EXPECT_EQ(error, uint32_t(ERROR_INVALID_DATA));
        const QString log = lines.Lines().join(QLatin1Char('\n'));
        EXPECT_TRUE(log.contains(QLatin1String("Ruserinfo.dat"))) << log.toStdString();
        // The log has to name the file for diagnosis but must not reveal the key.
        EXPECT_FALSE(log.contains(CEncryption::RemoteUserKey()));

        // Neither a write nor the initial-file creator replaces it.
        error = 0;
        // Even a write from offset 0 with truncation, which needs none of the old contents, is
        // refused. Accepting it would destroy the stored records for good.
        const uint8_t record[2] = {1, 2};
        EXPECT_FALSE(m_util->WriteFileData(error, resource, record, 0, true));
        EXPECT_EQ(error, uint32_t(ERROR_INVALID_DATA));
        EXPECT_FALSE(CCommUtility::tCreateInitRemoteUserInfoFile(error));
        EXPECT_EQ(FileBytes(QStringLiteral("/FlashDisk/Ruserinfo.dat")), c.stored);
        // Each round occupies resource 128 again. Without this release the next Occupy would wait
        // on a clock that nobody advances.
        uint32_t ignored = 0;
        _tagHMIResource* held[] = {resource};
        m_util->ReleaseResource(ignored, held);
    }
}

TEST_F(CommUtilityTest, TheInitialRemoteUserFileIsStoredEnciphered)
{
    uint32_t error = 0;
    // Calls the creator directly rather than through a read, so the check covers what it puts on
    // disk.
    ASSERT_TRUE(CCommUtility::tCreateInitRemoteUserInfoFile(error));
    QByteArray plain;
    ASSERT_EQ(CEncryption::DecryptBuffer(FileBytes(QStringLiteral("/FlashDisk/Ruserinfo.dat")),
                                         CEncryption::RemoteUserKey(), plain),
              0u);
    EXPECT_EQ(plain, QByteArray(22, '\0'));
    EXPECT_FALSE(QFile::exists(Local(QStringLiteral("/FlashDisk/Ruserinfo_tmp.dat"))));
}

TEST_F(CommUtilityTest, IPTextsAndClockFields)
{
    // A part is stored when a dot closes it or when it is the fourth, so "10.1.2" loses its 2 and
    // "7" gives 0. An empty part counts as 0, a fifth is ignored, and each part keeps its low 8
    // bits: 300 becomes 44 (0x2C).
    const struct {
        const char* text;
        uint32_t ip;
    } ips[] = {
        {"10.1.2", 0x0A010000}, {"192.168.0.2", 0xC0A80002}, {"", 0},         {"7", 0},
        {"10.", 0x0A000000},    {"1..3.4", 0x01000304},      {"300.1.1.1", 0x2C010101},
        {"1.2.3.4.5", 0x01020304}, {"1.2.3.", 0x01020300},
    };
    for (const auto& c : ips) {
        // Starting with all bits set shows that the call overwrites the whole value, even for an
        // empty text.
        uint32_t ip = 0xFFFFFFFF;
        CCommUtility::GetIPFromString(QLatin1String(c.text), ip);
        EXPECT_EQ(ip, c.ip) << c.text;
    }

    // One field out of range replaces all six bytes with this default, not just the bad one. The
    // cases step just past each limit: month 0 and 13, day 0 and 32, hour 24, minute and second
    // 60.
    const std::array<uint8_t, 6> reset = {0, 1, 1, 1, 1, 1};
    const struct {
        std::array<uint8_t, 6> in;
        bool valid;
    } times[] = {
        {{24, 12, 31, 23, 59, 59}, true}, {{99, 1, 1, 0, 0, 0}, true},  {{24, 13, 5, 5, 5, 5}, false},
        {{24, 0, 5, 5, 5, 5}, false},     {{24, 5, 32, 5, 5, 5}, false}, {{24, 5, 0, 5, 5, 5}, false},
        {{24, 5, 5, 24, 5, 5}, false},    {{24, 5, 5, 5, 60, 5}, false}, {{24, 5, 5, 5, 5, 60}, false},
    };
    for (const auto& c : times) {
        std::array<uint8_t, 6> bytes = c.in;
        // The array is corrected in place, so each case works on a copy. The cast makes the month
        // print as a number, since a uint8_t would be streamed as a character.
        EXPECT_EQ(CCommUtility::ValidateCTime(bytes), c.valid) << int(c.in[1]);
        EXPECT_EQ(bytes, c.valid ? c.in : reset) << int(c.in[1]);
    }
}

TEST_F(CommUtilityTest, CheckMemoryPostsTheRuntimeRestartMessages)
{
    platform::RecordingPoster poster;
    platform::ScopedPoster usePoster(poster);
    QString bootLine;
    // The boot-up message is sent synchronously with a pointer to its text in lParam. The text is
    // copied here, during the send, because the pointer need not stay valid afterwards.
    poster.SetSendHandler([&](const platform::PostedMessage& m) {
        if (m.message == UM_BOOTUP_INF)
            bootLine = QString::fromUtf16(reinterpret_cast<const char16_t*>(m.lParam));
        return intptr_t(0);
    });
    uint32_t physical = 0, virtualLoad = 0;
    // The source reads both variables by reference, so it is installed once and each case only
    // changes their values.
    CCommUtility::SetMemoryLoadSource([&](uint32_t& p, uint32_t& v) {
        p = physical;
        v = virtualLoad;
    });

    // The pairs sit on both sides of the limits. Kind 1 acts above 95 physical or 98 virtual, kind
    // 2 above 50 or 55; a load equal to the limit does nothing. Kind 3 restarts even at load 0,
    // and kind 4 does nothing even at 100.
    const struct {
        int kind;
        uint32_t physical;
        uint32_t virtualLoad;
        int result;
        std::vector<uint32_t> messages;
    } cases[] = {
        {1, 96, 0, 2, {UM_STOP_RUNTIME, UM_START_RUNTIME}},
        {1, 95, 99, 2, {UM_STOP_RUNTIME, UM_START_RUNTIME}},
        {1, 95, 98, 0, {}},
        {2, 51, 0, 1, {UM_BOOTUP_INF, UM_STOP_RUNTIME, UM_RELOAD_PROJECT}},
        {2, 0, 56, 1, {UM_BOOTUP_INF, UM_STOP_RUNTIME, UM_RELOAD_PROJECT}},
        {2, 50, 55, 0, {}},
        {3, 0, 0, 2, {UM_STOP_RUNTIME, UM_START_RUNTIME}},
        {4, 100, 100, 0, {}},
    };
    for (const auto& c : cases) {
        poster.Clear();
        bootLine.clear();
        physical = c.physical;
        virtualLoad = c.virtualLoad;
        EXPECT_EQ(CCommUtility::CheckMemory(c.kind), c.result) << c.kind << " " << c.physical;
        // The comparison includes the order: the runtime has to be told to stop before it is
        // started again or the project is reloaded.
        EXPECT_EQ(poster.Numbers(), c.messages) << c.kind << " " << c.physical;
        for (const platform::PostedMessage& m : poster.Messages()) {
            EXPECT_EQ(m.window, kMainWindow);
            // Only the boot-up message is sent and waited for; the others are posted, so they
            // carry no pointer and their lParam is 0.
            EXPECT_EQ(m.sent, m.message == UM_BOOTUP_INF);
            EXPECT_EQ(m.wParam, m.message == UM_RELOAD_PROJECT ? 1u : 0u);
            if (m.message != UM_BOOTUP_INF) {
                EXPECT_EQ(m.lParam, 0);
            }
        }
        EXPECT_EQ(bootLine, c.kind == 2 && c.result == 1 ? QStringLiteral("Auto Start>TRUE") : QString());
    }
    // This file is not cleared between cases, so it holds the lines of all restarts in order,
    // beginning with the physical load of 96 in the first case.
    const QString critic = Utf16(FileBytes(QStringLiteral("/FlashDisk/critic.txt")));
    EXPECT_TRUE(critic.startsWith(QStringLiteral("20240101_000000 Physical Memory is full. Restart Monitoring\r\n")));
    EXPECT_TRUE(critic.contains(QStringLiteral("Virtual Memory is over 50% before monitoring. Restart Runtime\r\n")));
    EXPECT_TRUE(critic.endsWith(QStringLiteral("Low Memory alert\r\n")));
}

TEST_F(CommUtilityTest, LogsKeepTheirTailAndLandInTheMirror)
{
    CCommUtility::WriteLog(LOG_UPDATE, L"update %d of %s", 5, QStringLiteral("all"));
    EXPECT_EQ(FileBytes(QStringLiteral("/FlashDisk/log_update.txt")), QByteArray("20240101_000000 update 5 of all"));
    // A log type without a file is dropped silently: the listing below still shows just the update
    // log.
    CCommUtility::WriteLog(LOG_TYPE(3), L"nowhere");
    EXPECT_EQ(QDir(Local(QStringLiteral("/FlashDisk"))).entryList({QStringLiteral("log_*")}, QDir::Files),
              QStringList{QStringLiteral("log_update.txt")});

    // Past 2048 bytes the first fifth goes.
    QByteArray old(3000, 'o');
    // Marks the cut: a fifth of 3000 is 600, so this must become the first byte kept. The result
    // is 2400 old bytes and the new entry.
    old[600] = 'K';
    MakeFile(QStringLiteral("/FlashDisk/log_exit.txt"), old);
    CCommUtility::WriteLog(LOG_EXIT, L"bye");
    EXPECT_EQ(FileBytes(QStringLiteral("/FlashDisk/log_exit.txt")), old.mid(600) + "20240101_000000 bye");

    // Memory logs drop their first fifth of characters past 102400 bytes.
    QByteArray memlog;
    // 60000 UTF-16 characters are 120000 bytes, past the limit. Dropping a fifth of the characters
    // leaves 48000, and the new entry adds 17: the 15-character stamp, a space and the x.
    for (int i = 0; i < 60000; ++i)
        memlog += QByteArray("m\0", 2);
    MakeFile(QStringLiteral("/FlashDisk/memlog.txt"), memlog);
    CCommUtility::MemUsageFileWrite(2, QStringLiteral("x"));
    EXPECT_EQ(FileBytes(QStringLiteral("/FlashDisk/memlog.txt")).size(), 48000 * 2 + 17 * 2);
}

TEST_F(CommUtilityTest, DebugBufferReplacesTheWholeFile)
{
    MakeFile(QStringLiteral("/FlashDisk/debug.txt"), QByteArray(5000, 's'));
    // Mode 1 only collects text in memory, which is why the file still has its old 5000 bytes.
    // Mode 3 writes the collected text over the whole file and empties the buffer; mode 2 appends
    // to the file directly.
    m_util->DebugFileWrite(1, QStringLiteral("one "));
    m_util->DebugFileWrite(1, QStringLiteral("two"));
    EXPECT_EQ(FileBytes(QStringLiteral("/FlashDisk/debug.txt")).size(), 5000);
    m_util->DebugFileWrite(3, QString());
    EXPECT_EQ(Utf16(FileBytes(QStringLiteral("/FlashDisk/debug.txt"))), QStringLiteral("one two"));
    m_util->DebugFileWrite(2, QStringLiteral("+direct"));
    EXPECT_EQ(Utf16(FileBytes(QStringLiteral("/FlashDisk/debug.txt"))), QStringLiteral("one two+direct"));

    // A pending buffer is written when the utility goes.
    m_util->DebugFileWrite(1, QStringLiteral("last words"));
    // Destroys the utility and with it the object behind m_util. The file then holds just the
    // pending text, so this last flush also replaces the contents.
    CCommUtility::ResetForTesting();
    EXPECT_EQ(Utf16(FileBytes(QStringLiteral("/FlashDisk/debug.txt"))), QStringLiteral("last words"));
}

TEST_F(CommUtilityTest, StaticDebugLinesRollOverPastTheLimit)
{
    CCommUtility::DebugFileWrite(L"first %d", 1);
    // The line break comes before each entry, not after it, so even a new file starts with an
    // empty line.
    EXPECT_EQ(Utf16(FileBytes(QStringLiteral("/FlashDisk/debug.txt"))),
              QStringLiteral("\r\n2024/01/01_00:00:00\tfirst 1"));
    // The size is checked before writing: the oversized file is moved aside with all its 512001
    // bytes, and the new line starts a fresh debug.txt.
    MakeFile(QStringLiteral("/FlashDisk/debug.txt"), QByteArray(512001, 'd'));
    CCommUtility::DebugFileWrite(L"again");
    EXPECT_EQ(Utf16(FileBytes(QStringLiteral("/FlashDisk/debug.txt"))),
              QStringLiteral("\r\n2024/01/01_00:00:00\tagain"));
    const QStringList rolled =
        QDir(Local(QStringLiteral("/FlashDisk"))).entryList({QStringLiteral("debug-*.txt")}, QDir::Files);
    ASSERT_EQ(rolled.size(), 1);
    EXPECT_EQ(FileBytes(QStringLiteral("/FlashDisk/") + rolled.first()).size(), 512001);
}

TEST_F(CommUtilityTest, InitialFilesAndTheDataReadyEvent)
{
    // runtime.inf was made by the construction, in the folder of PATH_TEMP.
    const QString runtime = Utf16(FileBytes(QStringLiteral("/runtime.inf")));
    EXPECT_EQ(runtime, QString(QChar(0xFEFF)) +
                           QStringLiteral("[Version]\r\nClass=Application Nim-Runtime\r\nDriverDate=08/05/2013\r\n"
                                          "[Manufacturer]\r\nTovu\r\n[Storage]\r\nMainUSB=\r\n"));
    uint32_t error = 0;
    // The file exists since construction, so the creator declines and leaves it alone.
    EXPECT_FALSE(CCommUtility::tCreateRuntimeInfoFile(error));

    // The web root: the CF card when it exists, else the flash disk.
    MakeFolder(QStringLiteral("/Storage Card"));
    // The web root is chosen when websconfig.inf is made, and its folder is created along with it.
    // That is why the test has to delete the file as well as the card before it can see the
    // fallback.
    EXPECT_TRUE(m_util->CreateInitFile(96));
    EXPECT_TRUE(Utf16(FileBytes(QStringLiteral("/FlashDisk/websconfig.inf")))
                    .contains(QStringLiteral("\r\nWebRootPath=") + m_root +
                              QStringLiteral("\\Storage Card\\Nim_WebRoot\\\r\n")));
    EXPECT_TRUE(QFileInfo(Local(QStringLiteral("/Storage Card/Nim_WebRoot"))).isDir());
    ASSERT_TRUE(QDir(Local(QStringLiteral("/Storage Card"))).removeRecursively());
    ASSERT_TRUE(QFile::remove(Local(QStringLiteral("/FlashDisk/websconfig.inf"))));
    EXPECT_TRUE(m_util->CreateInitFile(96));
    EXPECT_TRUE(Utf16(FileBytes(QStringLiteral("/FlashDisk/websconfig.inf")))
                    .contains(QStringLiteral("\r\nWebRootPath=") + m_root + QStringLiteral("\\FlashDisk\\Nim_WebRoot\\\r\n")));

    platform::Event* ready = m_util->GetEventHandle();
    // The event starts signalled. Being manual-reset, it stays so for every waiter until
    // ResetEventHandle is called, and a finished wait doesn't consume it.
    EXPECT_TRUE(ready->IsSet());
    EXPECT_TRUE(ready->IsManualReset());
    m_util->ResetEventHandle();
    EXPECT_FALSE(ready->IsSet());
    m_util->SetEventHandle();
    EXPECT_TRUE(ready->IsSet());
}

TEST_F(CommUtilityTest, ProgramResourcesByNumber)
{
    QByteArray table;
    EXPECT_EQ(CCommUtility::CreateBuffFromRcs(158, table), 1);
    EXPECT_TRUE(table.startsWith("ID,Series,HMITYPE,"));
    EXPECT_TRUE(table.endsWith(",3*,1,1,128\r\n"));
    EXPECT_EQ(table.count("\r\n"), 28);
    // Starts filled to show that a failed lookup empties the buffer instead of leaving old data in
    // it.
    QByteArray none("x");
    EXPECT_EQ(CCommUtility::CreateBuffFromRcs(999, none), 0);
    EXPECT_TRUE(none.isEmpty());

    const QString target = Panel(QStringLiteral("\\FlashDisk\\models.csv"));
    EXPECT_EQ(CCommUtility::CreateFileFromRcs(158, target), 1);
    EXPECT_EQ(FileBytes(QStringLiteral("/FlashDisk/models.csv")), table);
    MakeFile(QStringLiteral("/FlashDisk/models.csv"), "kept");
    // An existing file is kept and still counts as success, so 1 means that the file is there, not
    // that it was just written.
    EXPECT_EQ(CCommUtility::CreateFileFromRcs(158, target), 1);
    EXPECT_EQ(FileBytes(QStringLiteral("/FlashDisk/models.csv")), QByteArray("kept"));
    EXPECT_EQ(CCommUtility::CreateFileFromRcs(999, Panel(QStringLiteral("\\FlashDisk\\none"))), 0);

    // The program's own resources come first.
    MakeFolder(QStringLiteral("/program/files"));
    MakeFile(QStringLiteral("/program/files/158"), "ID,Series\r\n");
    MakeFile(QStringLiteral("/program/files/999"), "other");
    // Resources are looked up as files/<number> below this folder. Number 158 now hides the
    // built-in table, and 999, which failed before, is found.
    SetProgramResourceModuleForTesting({Local(QStringLiteral("/program"))});
    EXPECT_EQ(CCommUtility::CreateBuffFromRcs(158, table), 1);
    EXPECT_EQ(table, QByteArray("ID,Series\r\n"));
    EXPECT_EQ(CCommUtility::CreateBuffFromRcs(999, table), 1);
    EXPECT_EQ(table, QByteArray("other"));
    // The override is process-wide, so it has to be undone for the tests that follow.
    SetProgramResourceModuleForTesting({});
}

// Registration runs code of the library it names, so like every other library
// it must come from the program's folder, never from the mirror of a panel.
TEST_F(CommUtilityTest, RegistrationLoadsOnlyLibrariesOfTheProgramFolder)
{
    const QString module = platform::ProgramDir() + QStringLiteral("/libkernit_testmodule.so");
    ASSERT_TRUE(QFileInfo::exists(module));
    EXPECT_EQ(CCommUtility::RegSvr(module), 1);

    // The copy makes the library really exist inside the mirror, so a refusal below is due to its
    // location and not to a missing file.
    ASSERT_TRUE(QFile::copy(module, Local(QStringLiteral("/FlashDisk/data/libkernit_testmodule.so"))));
    QStringList log;
    // The sink writes into the local log by reference, so the old one must be restored before this
    // test returns.
    const platform::DebugSink old = platform::SetDebugSink([&](const QString& line) { log << line; });
    // The same place is named in panel and in host form. The third path begins with the program's
    // folder but climbs out of it through "..", so comparing the start of the text would wrongly
    // accept it.
    for (const QString& path : {Panel(QStringLiteral("\\FlashDisk\\data\\libkernit_testmodule.so")),
                                Local(QStringLiteral("/FlashDisk/data/libkernit_testmodule.so")),
                                platform::ProgramDir() + QStringLiteral("/../bin/../../libkernit_testmodule.so")}) {
        SCOPED_TRACE(path.toStdString());
        // Cleared before each call so that code 5, access denied, must come from that call. For
        // UnRegSvr it is the only sign of refusal checked here.
        platform::SetLastError(0);
        EXPECT_EQ(CCommUtility::RegSvr(path), 0);
        EXPECT_EQ(platform::GetLastError(), 5u);
        platform::SetLastError(0);
        CCommUtility::UnRegSvr(path);
        EXPECT_EQ(platform::GetLastError(), 5u);
    }
    platform::SetDebugSink(old);
    // Has to stop the test when nothing was logged, because front() on an empty list is undefined.
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.front().contains(QStringLiteral("not in the program's folder")));
}
