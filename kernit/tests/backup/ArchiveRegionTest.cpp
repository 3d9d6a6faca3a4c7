/*
 * Checks how an archive region is chosen by path code and how it then keeps its bytes, either in
 * battery-backed memory or in a mapped file. The fixture maps path types to codes, the manager
 * asks for them through a callback, and the tests then work on the returned region with absolute
 * offsets. A disk region turns such an offset into a file position and checks it against the
 * file's real length. The managers are singletons, so a test sets its codes before it first asks
 * for a region, and the fixture resets them when the test ends.
 */
#include "kernit/tests/MirrorFixture.h"

#include "kernit/system/DetachSwitchManager.h"
#include "kernit/system/HWWrap.h"
#include "kernit/backup/NVRAMManager.h"
#include "kernit/backup/NimArchiveDisk.h"
#include "kernit/backup/NimArchiveManager.h"
#include "platform/Folders.h"

#include <array>
#include <map>

namespace {

class ArchiveRegionTest : public MirrorTest {
protected:
    void SetUp() override
    {
        MirrorTest::SetUp();
        CNimArchiveManager::ResetForTesting();
        CProductInfo::SetPath(PATH_LOGBIN, Panel(QStringLiteral("\\LogBin\\")));
        CProductInfo::SetPath(PATH_ALRBIN, Panel(QStringLiteral("\\AlrBin\\")));
        CProductInfo::SetPath(PATH_DEVBIN, Panel(QStringLiteral("\\DevBin\\")));
        // A type missing from codes reads as 1, which makes no region, so a test gets just the
        // regions it names. count() comes first because operator[] alone would insert a 0 for a
        // missing type. The lambda holds this, so it must not be called once the fixture is gone.
        CNimArchiveManager::SetPathCodeSource([this](int type) { return codes.count(type) ? codes[type] : 1; });
    }
    void TearDown() override
    {
        // The region manager goes first because its slots can point at the NVRAM manager that is
        // reset next.
        CNimArchiveManager::ResetForTesting();
        CNVRAMManager::ResetForTesting();
        CHWWrap::ResetForTesting();
        CDetachSwitchManager::ResetForTesting();
        platform::SetProgramDirForTesting({});
        MirrorTest::TearDown();
    }

    // Path type to storage code: in these tests 0x20 selects the battery-backed manager, 0x02 and
    // 0x04 a file on disk, and 1 no region.
    std::map<int, uint8_t> codes;
};

}  // namespace

TEST_F(ArchiveRegionTest, PathCodesChooseNoneBatteryBackedOrDisk)
{
    codes[PATH_DEVBIN] = 1;
    EXPECT_EQ(CNimArchiveManager::GetInstance(ARCHIVE_RCP, 1), nullptr) << "no recipe region is made";
    EXPECT_EQ(CNimArchiveManager::GetInstance(ARCHIVE_DEV, 1), nullptr) << "path code 1: no region";

    CNVRAMManager* nvram = CNVRAMManager::Instance();
    codes[PATH_LOGBIN] = 0x20;
    codes[PATH_ALRBIN] = 0x20;
    CNimArchive* log = CNimArchiveManager::GetInstance(ARCHIVE_LOG, 1);
    CNimArchive* alarm = CNimArchiveManager::GetInstance(ARCHIVE_ALR, 1);
    // Both regions are the same object: battery-backed memory is one block in which log and alarm
    // differ by offset.
    EXPECT_EQ(log, nvram);
    EXPECT_EQ(alarm, nvram);
    EXPECT_EQ(nvram->GetStorage(), 0x20);
    CNimArchiveManager::ReleaseInstance(ARCHIVE_LOG, 0);
    CNimArchiveManager::ReleaseInstance(ARCHIVE_ALR, 0);
    EXPECT_EQ(CNVRAMManager::GetInstance(), nvram) << "the shared manager is only detached";
    // A second argument of 0 looks the region up without making it. The code is still 0x20, so a
    // call that made regions would return nvram here.
    EXPECT_EQ(CNimArchiveManager::GetInstance(ARCHIVE_LOG, 0), nullptr) << "the slot was cleared";
}

TEST_F(ArchiveRegionTest, NewLoggingDiskFileIsZeroFilledAndKeepsWrites)
{
    codes[PATH_LOGBIN] = 0x04;
    CNimArchive* log = CNimArchiveManager::GetInstance(ARCHIVE_LOG, 1);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->GetStorage(), 0x04);
    QFile file(Local(QStringLiteral("/LogBin/Logging.bin")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    // 524288 is 0x80000, so a log region that starts at 0x900 ends where the alarm region begins,
    // at 0x80900.
    EXPECT_EQ(before.size(), 524288);
    EXPECT_EQ(before.count('\0'), 524288);

    const char bytes[] = "ABCD";
    ASSERT_TRUE(log->Write(0x902, bytes, 4));
    // Reading through a separate file handle shows that the bytes reached the file and not just
    // the region object. The expected QByteArray is given its length because the literal starts
    // with zero bytes.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.read(6), QByteArray("\0\0ABCD", 6)) << "offset 0x902 is file byte 2";
    file.close();
    char back[4] = {};
    ASSERT_TRUE(log->Read(0x902, back, 4));
    EXPECT_EQ(QByteArray(back, 4), QByteArray("ABCD"));
    ASSERT_NE(log->GetReadBuffer(0x902), nullptr);
    EXPECT_EQ(log->GetReadBuffer(0x902)[1], 'B');
    CNimArchiveManager::ReleaseInstance(ARCHIVE_LOG, 0);
}

// Only bytes really copied count as done, and nothing outside the mapped
// file is touched: a shorter file than the region, a range past the end, a
// range before the region's start.
TEST_F(ArchiveRegionTest, DiskRegionRefusesWhatItCannotCopy)
{
    MakeFolder(QStringLiteral("/AlrBin"));
    MakeFile(QStringLiteral("/AlrBin/HAlarm.bin"), QByteArray(100, 'x'));  // shorter than the region
    codes[PATH_ALRBIN] = 0x02;
    CNimArchive* alarm = CNimArchiveManager::GetInstance(ARCHIVE_ALR, 1);
    ASSERT_NE(alarm, nullptr);
    char buffer[8] = {};
    struct Case { uint32_t offset; unsigned count; bool ok; };
    // The file has 100 bytes, counted from 0x80900. Position 96 with 4 bytes ends exactly at 100
    // and passes; 5 bytes would end at 101 and fail. 0x808FF lies one byte before the region and
    // must not turn into a huge unsigned position. A count of 0 is refused as well. 0xFFFFFFFF
    // plus 8 wraps to 7 in 32-bit arithmetic, so a check on that sum alone could let it through.
    for (const Case c : {Case{0x80900, 8, true}, Case{0x80900 + 96, 4, true}, Case{0x80900 + 96, 5, false},
                         Case{0x80900 + 200, 1, false}, Case{0x808FF, 1, false}, Case{0x80900, 0, false},
                         Case{0xFFFFFFFF, 8, false}}) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(alarm->Read(c.offset, buffer, c.count), c.ok);
        EXPECT_EQ(alarm->Write(c.offset, buffer, c.count), c.ok);
    }
    EXPECT_EQ(alarm->GetReadBuffer(0x80900 + 101), nullptr);
    EXPECT_EQ(QFileInfo(Local(QStringLiteral("/AlrBin/HAlarm.bin"))).size(), 100) << "the file is not grown";
    CNimArchiveManager::ReleaseInstance(ARCHIVE_ALR, 0);

    CNimArchiveDisk unopened;  // a file that cannot be opened has no mapping
    EXPECT_FALSE(unopened.InitDisk(Panel(QStringLiteral("\\..\\x.bin")), 0, 16));
    EXPECT_FALSE(unopened.Write(0, buffer, 1));
    EXPECT_FALSE(unopened.Read(0, buffer, 1));
}

TEST_F(ArchiveRegionTest, InitUnusedRegionClearsOnlyUnusedHeaders)
{
    codes[PATH_LOGBIN] = 0x04;
    codes[PATH_ALRBIN] = 0x04;
    CNimArchive* log = CNimArchiveManager::GetInstance(ARCHIVE_LOG, 1);
    CNimArchive* alarm = CNimArchiveManager::GetInstance(ARCHIVE_ALR, 1);
    const std::array<uint8_t, 8> ones{1, 1, 1, 1, 1, 1, 1, 1};
    ASSERT_TRUE(log->Write(0x902, ones.data(), 8));
    ASSERT_TRUE(alarm->Write(0x80900, ones.data(), 8));
    // The log alone is marked as used. Both headers hold ones beforehand, so a kept header and a
    // cleared one can be told apart.
    CNimArchiveManager::UseRegion(ARCHIVE_LOG);
    CNimArchiveManager::InitUnusedRegion();
    std::array<uint8_t, 8> read{};
    ASSERT_TRUE(log->Read(0x902, read.data(), 8));
    EXPECT_EQ(read, ones);
    ASSERT_TRUE(alarm->Read(0x80900, read.data(), 8));
    // The extra parentheses keep the comma in the template arguments from splitting the macro's
    // arguments.
    EXPECT_EQ(read, (std::array<uint8_t, 8>{}));
    CNimArchiveManager::Close();
    EXPECT_EQ(CNimArchiveManager::GetInstance(ARCHIVE_LOG, 0), nullptr);
}

TEST_F(ArchiveRegionTest, BatteryBackedMemoryWithAndWithoutTheHardwareLibrary)
{
    {
        CNVRAMManager* nvram = CNVRAMManager::Instance();
        ASSERT_TRUE(nvram->Init()) << "libBoardkit.so beside the test program";
        const char bytes[] = "region";
        ASSERT_TRUE(nvram->Write(0x80900, bytes, 6));
        char back[6] = {};
        ASSERT_TRUE(nvram->Read(0x80900, back, 6));
        EXPECT_EQ(QByteArray(back, 6), QByteArray("region"));
        EXPECT_EQ(nvram->GetReadBuffer(0x80900)[0], 'r');
        // The last of the six bytes would land at 0x100001, so the end of the range has to be
        // checked and not just its start.
        EXPECT_FALSE(nvram->Write(0xFFFFC, bytes, 6)) << "past the memory";
        EXPECT_TRUE(nvram->InitAlarmRegion());
        ASSERT_TRUE(nvram->Read(0x80900, back, 6));
        EXPECT_EQ(QByteArray(back, 6), QByteArray(6, '\0'));
        ASSERT_TRUE(nvram->Write(0x902, bytes, 6));
        EXPECT_TRUE(nvram->ClearMemory());
        ASSERT_TRUE(nvram->Read(0x902, back, 6));
        EXPECT_EQ(QByteArray(back, 6), QByteArray(6, '\0'));
    }
    // Both singletons are dropped so that the next Init looks for the library again. The pointer
    // from the block above must not be used after this, and the block keeps it out of reach.
    CNVRAMManager::ResetForTesting();
    CHWWrap::ResetForTesting();

    platform::SetProgramDirForTesting(m_tmp.path());  // no hardware library there
    CNVRAMManager* nvram = CNVRAMManager::Instance();
    EXPECT_FALSE(nvram->Init());
    char byte = 0;
    EXPECT_FALSE(nvram->Write(0x902, &byte, 1));
    EXPECT_FALSE(nvram->Read(0x902, &byte, 1));
    EXPECT_EQ(nvram->GetReadBuffer(0x902), nullptr);
    // Without the library these three still return true, so their result does not prove that
    // memory was cleared. InitUserLogRegion returns false.
    EXPECT_TRUE(nvram->InitLoggingRegion());
    EXPECT_TRUE(nvram->InitRecipeRegion());
    EXPECT_TRUE(nvram->InitAlarmRegion());
    EXPECT_FALSE(nvram->InitUserLogRegion());
}

namespace {
// Makes the remapping step callable, so a test can run it directly and need not wait for a folder
// change to be reported.
class ReopeningDisk : public CNimArchiveDisk {
public:
    using CNimArchiveDisk::_CheckFileMapping;
};

// Records what a write flushes, and can play a system that refuses.
class FlushWatchingDisk : public CNimArchiveDisk {
public:
    struct Range {
        const uint8_t* at;
        unsigned count;
    };
    std::vector<Range> flushed;
    bool refuse = false;

protected:
    bool _FlushRange(uint8_t* at, unsigned count) override
    {
        // The range is recorded before the outcome is decided, so a refused flush shows up in the
        // list as well. With refuse set, the base flush is not run.
        flushed.push_back({at, count});
        return !refuse && CNimArchiveDisk::_FlushRange(at, count);
    }
};
}  // namespace

TEST_F(ArchiveRegionTest, DiskWriteIsFlushedBeforeItReportsSuccess)
{
    MakeFolder(QStringLiteral("/DevBin"));
    MakeFile(QStringLiteral("/DevBin/IDevice.bin"), QByteArray(8192, 'a'));
    FlushWatchingDisk disk;
    ASSERT_TRUE(disk.InitDisk(Panel(QStringLiteral("\\DevBin\\IDevice.bin")), 0, 8192));
    const char bytes[] = "xyz";
    ASSERT_TRUE(disk.Write(5000, bytes, 3));
    ASSERT_EQ(disk.flushed.size(), 1u);
    // 5000 is not a multiple of a 4096-byte page, yet the hook must get the exact address and
    // length of the write; any rounding to pages is left to the code below it.
    EXPECT_EQ(disk.flushed[0].at, disk.GetReadBuffer(5000));
    EXPECT_EQ(disk.flushed[0].count, 3u);

    disk.refuse = true;
    EXPECT_FALSE(disk.Write(10, bytes, 3)) << "an unflushed write is not reported done";
    // The refused write left its own entry, so the list is emptied before the read is judged.
    disk.flushed.clear();
    char back = 0;
    EXPECT_TRUE(disk.Read(10, &back, 1));
    EXPECT_TRUE(disk.flushed.empty()) << "a read flushes nothing";
}

TEST_F(ArchiveRegionTest, DiskRegionFollowsItsFileWhenItChanges)
{
    MakeFolder(QStringLiteral("/DevBin"));
    MakeFile(QStringLiteral("/DevBin/IDevice.bin"), QByteArray(64, 'a'));
    ReopeningDisk disk;
    // The second argument is added to an offset to give the file position, so 0xE0900 + 63 becomes
    // byte 63, the last of the 64. The region may be 0x4000 long, but the shorter file sets the
    // limit.
    ASSERT_TRUE(disk.InitDisk(Panel(QStringLiteral("\\DevBin\\IDevice.bin")), -0xE0900, 0x4000));
    char byte = 0;
    ASSERT_TRUE(disk.Read(0xE0900 + 63, &byte, 1));
    EXPECT_EQ(byte, 'a');

    // Another writer shortens the file under the mapping: the bytes past its
    // new end are refused instead of faulting.
    {
        QFile file(Local(QStringLiteral("/DevBin/IDevice.bin")));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(16));
    }
    // Byte 15 is the last of the 16 that remain. The mapping was made while the file had 64, so
    // the length known at InitDisk cannot be relied on at a later access.
    EXPECT_FALSE(disk.Read(0xE0900 + 63, &byte, 1));
    EXPECT_TRUE(disk.Read(0xE0900 + 15, &byte, 1));

    // A file replaced whole is mapped again when the folder reports a change.
    ASSERT_TRUE(CStorageManager::Instance()->NimSaveFile(Panel(QStringLiteral("\\DevBin\\IDevice.bin")),
                                                         QByteArray(32, 'b')));
    // The new file has 32 bytes, so byte 31 is readable and byte 32 is not: remapping has to take
    // over the new length along with the new contents.
    disk._CheckFileMapping(true);
    ASSERT_TRUE(disk.Read(0xE0900 + 31, &byte, 1));
    EXPECT_EQ(byte, 'b');
    EXPECT_FALSE(disk.Read(0xE0900 + 32, &byte, 1));
}
