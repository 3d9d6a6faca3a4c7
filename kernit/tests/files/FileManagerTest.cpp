/*
 * Tests the file manager on small trees of dated backup folders: finding the newest file, stepping
 * from file to file, judging whether a path is a backup path, and listing the backup files into a
 * byte buffer. Each test creates its files in the mirror, asks the shared CFileManager and
 * compares the answer with panel paths. A listed file becomes an entry of a kind byte, a length
 * byte and a UTF-16 path, which Decode turns back into pairs. Files that cannot be listed are
 * reported as an error code through the device writer given to Init.
 */
#include "kernit/tests/MirrorFixture.h"

#include "kernit/files/FileManager.h"
#include "platform/ByteReader.h"
#include "platform/Win32Error.h"

#include <cstring>

namespace {

class FileManagerTest : public MirrorTest {
protected:
    void TearDown() override
    {
        // Also drops the writer passed to Init, which refers to a local vector of its test and
        // must not be called after that test has ended.
        CFileManager::ResetForTesting();
        MirrorTest::TearDown();
    }

    // The entries of a list buffer as (kind, path).
    static std::vector<std::pair<int, QString>> Decode(const std::vector<uint8_t>& buffer, uint32_t size)
    {
        std::vector<std::pair<int, QString>> entries;
        platform::ByteReader reader(buffer.data(), size);
        while (!reader.AtEnd()) {
            const int kind = reader.ReadU8();
            const uint8_t length = reader.ReadU8();
            const QString path = reader.ReadUtf16(length);
            // An entry cut off by the end of the data is dropped instead of being returned half
            // read. The comparison with count further down would then fail.
            if (reader.Failed())
                break;
            entries.emplace_back(kind, path);
        }
        return entries;
    }
};

}  // namespace

TEST_F(FileManagerTest, StepsThroughMemosAcrossHourFolders)
{
    const QString memo = QStringLiteral("/USB Storage/Memo/202403.15.ff/15.09.ff/");
    // Two files in each of two neighbouring folders, so that steps within a folder and steps
    // across the border can both be tested.
    for (const char* file : {"09.41.41.1/M0941270.BMP", "09.41.41.1/M0941271.BMP", "10.05.ff/M1005000.BMP",
                             "10.05.ff/M1006000.BMP"}) {
        const QString rest = memo + QLatin1String(file);
        // Creates the folder part of the path first. The second file of a pair finds it already
        // there.
        MakeFolder(rest.left(rest.lastIndexOf(QLatin1Char('/'))));
        MakeFile(rest, "bmp");
    }
    const QString base = Panel(QStringLiteral("\\USB Storage\\Memo\\202403.15.ff\\15.09.ff\\"));
    const QString first = base + QStringLiteral("09.41.41.1\\M0941270.BMP");
    const QString lastOfEarlierHour = base + QStringLiteral("09.41.41.1\\M0941271.BMP");
    const QString firstOfLaterHour = base + QStringLiteral("10.05.ff\\M1005000.BMP");
    const QString newest = base + QStringLiteral("10.05.ff\\M1006000.BMP");

    CFileManager* files = CFileManager::Instance();
    EXPECT_EQ(files->GetFileMostRecentlyCreated(Panel(QStringLiteral("\\USB Storage\\Memo\\"))), newest);
    // A folder that does not exist gives an empty string.
    EXPECT_EQ(files->GetFileMostRecentlyCreated(Panel(QStringLiteral("\\USB Storage\\Nothing\\"))), QString());
    EXPECT_EQ(files->GetFilePreviousCreated(firstOfLaterHour), lastOfEarlierHour);
    EXPECT_EQ(files->GetFileNextCreated(lastOfEarlierHour), firstOfLaterHour);
    EXPECT_EQ(files->GetFileNextCreated(first), lastOfEarlierHour);
    // At either end the path comes back unchanged, so a caller can tell the end by comparing the
    // answer with what it passed in.
    EXPECT_EQ(files->GetFileNextCreated(newest), newest) << "nothing after the newest";
    EXPECT_EQ(files->GetFilePreviousCreated(first), first) << "nothing before the first";

    // A path that stops at a dated folder steps to the neighbouring folder's
    // first (next) or last (previous) file.
    EXPECT_EQ(files->GetFileNextCreated(base + QStringLiteral("09.41.41.1")), firstOfLaterHour);
    EXPECT_EQ(files->GetFilePreviousCreated(base + QStringLiteral("10.05.ff")), lastOfEarlierHour);
    // The part below the file name is ignored, so the step starts from M1006000.BMP and goes back
    // to M1005000.BMP.
    EXPECT_EQ(files->GetFilePreviousCreated(base + QStringLiteral("10.05.ff\\M1006000.BMP\\below")),
              firstOfLaterHour);

    // A stray name met first in a folder ends its enumeration.
    MakeFile(memo + QStringLiteral("10.05.ff/A-stray.txt"), "x");
    // "A-stray.txt" sorts before the memos and stops the enumeration at once. M1006000.BMP is not
    // reached, and the path comes back as if it were the newest.
    EXPECT_EQ(files->GetFileNextCreated(firstOfLaterHour), firstOfLaterHour);
}

TEST_F(FileManagerTest, RecognisesDatedBackupPaths)
{
    struct Case { const char* path; bool valid; };
    // The day needs two digits, so "202403.1.ff" fails. Endings such as "ff", "9f" and "09.1" are
    // all accepted for a folder, and "CSVE" passes as an extension while "TXTXX" does not. The
    // data folder has to match as a whole name, which rules out "MyAlarm". The path must get as
    // far as the file, but whatever follows it is not held against it.
    for (const Case c : {Case{"\\USB Storage\\Memo\\202403.15.ff\\15.09.ff\\10.05.ff\\M1005000.BMP", true},
                         Case{"\\USB Storage\\Alarm\\202403.15.09.1\\15.09.09.1\\09.41.41.1\\A0941270.CSVE", true},
                         Case{"\\USB Storage\\Alarm\\202403.15.9f\\15.09.ff\\09.41.ff\\A0941270.CSV", true},
                         Case{"\\USB Storage\\Alarm\\202403.1.ff\\15.09.ff\\09.41.ff\\A0941270.CSV", false},
                         Case{"\\USB Storage\\Alarm\\202403.15.ff\\15.09.ff\\09.41.ff\\A0941270.TXTXX", false},
                         // Stopping above the file, or going below it.
                         Case{"\\USB Storage\\Alarm\\202403.15.ff\\15.09.ff\\09.41.ff", false},
                         Case{"\\USB Storage\\Alarm\\202403.15.ff", false},
                         Case{"\\USB Storage\\Alarm\\202403.15.ff\\15.09.ff\\09.41.ff\\A0941270.CSV\\x", true},
                         Case{"\\USB Storage\\Alarm\\202403.15.ff\\15.09.ff\\09.41.ff\\A0941270.CSV\\", true},
                         Case{"\\USB Storage\\Other\\202403.15.ff\\15.09.ff\\09.41.ff\\A0941270.CSV", false},
                         Case{"\\USB Storage\\MyAlarm\\202403.15.ff\\15.09.ff\\09.41.ff\\A0941270.CSV", false}}) {
        SCOPED_TRACE(c.path);
        // None of these files is created, so the answer depends on the form of the path alone.
        EXPECT_EQ(CFileManager::Instance()->IsValidBackupFile(Panel(QLatin1String(c.path))), c.valid);
    }
}

TEST_F(FileManagerTest, ListsEveryBackupFileWithinTheBuffer)
{
    MakeFolder(QStringLiteral("/USB Storage/Alarm/202403.15.ff/15.09.ff/09.41.ff"));
    MakeFile(QStringLiteral("/USB Storage/Alarm/202403.15.ff/15.09.ff/09.41.ff/A0941270.CSV"), "a");
    // A file directly in the data folder, outside the dated tree, belongs in the list as well.
    MakeFile(QStringLiteral("/USB Storage/Alarm/alarm.csv"), "a");
    MakeFolder(QStringLiteral("/Storage Card/Logging/1/backup"));
    MakeFile(QStringLiteral("/Storage Card/Logging/1/logging.csv"), "l");
    MakeFile(QStringLiteral("/Storage Card/Logging/1/backup/BAK00000.csv"), "l");
    MakeFolder(QStringLiteral("/Storage Card/Logging/1/202403.15.ff/15.09.ff/09.41.ff"));
    MakeFile(QStringLiteral("/Storage Card/Logging/1/202403.15.ff/15.09.ff/09.41.ff/L0941270.CSV"), "l");

    std::vector<uint8_t> buffer(CFileManager::t_dwMAXSIZE_DATALIST_FILE);
    // size receives the bytes used in the buffer and count the number of entries.
    uint32_t size = 0, count = 0;
    CFileManager* files = CFileManager::Instance();
    ASSERT_TRUE(files->GetFileList(nullptr, nullptr, buffer.data(), uint32_t(buffer.size()), size, count));
    // The order is checked too. The logging files have kind 1 and come first, from the loose file
    // through "backup" to the dated tree, while the alarm files have kind 3 and put the dated tree
    // before the loose file.
    const std::vector<std::pair<int, QString>> expected = {
        {1, Panel(QStringLiteral("\\Storage Card\\Logging\\1\\logging.csv"))},
        {1, Panel(QStringLiteral("\\Storage Card\\Logging\\1\\backup\\BAK00000.csv"))},
        {1, Panel(QStringLiteral("\\Storage Card\\Logging\\1\\202403.15.ff\\15.09.ff\\09.41.ff\\L0941270.CSV"))},
        {3, Panel(QStringLiteral("\\USB Storage\\Alarm\\202403.15.ff\\15.09.ff\\09.41.ff\\A0941270.CSV"))},
        {3, Panel(QStringLiteral("\\USB Storage\\Alarm\\alarm.csv"))},
    };
    EXPECT_EQ(Decode(buffer, size), expected);
    EXPECT_EQ(count, 5u);

    // A small buffer takes whole entries only (those that still fit), and
    // never more than it holds.
    const uint32_t firstEntry = uint32_t(2 + 2 * expected[0].second.size());
    // At firstEntry - 1 the first entry is left out, but the path of alarm.csv is 7 characters
    // shorter and needs 14 bytes less, so it can still go in. The odd and even sizes at the end
    // check that no half character is written.
    for (const uint32_t capacity : {0u, 20u, firstEntry - 1, firstEntry + 100, firstEntry + 101}) {
        SCOPED_TRACE(capacity);
        // For capacity 0 the vector is empty and data() may be null, so the manager must not write
        // through it.
        std::vector<uint8_t> small(capacity);
        size = count = 0;
        files->GetFileList(nullptr, nullptr, small.data(), capacity, size, count);
        EXPECT_LE(size, capacity);
        const auto got = Decode(small, size);
        // count must match what can really be decoded, so an entry that was counted but not
        // written, or written only in part, fails here.
        EXPECT_EQ(got.size(), count);
        for (const auto& entry : got) {
            EXPECT_NE(std::find(expected.begin(), expected.end(), entry), expected.end());
        }
        // From this size on the first file fits, and it must keep its place at the front of the
        // list.
        if (capacity >= firstEntry + 100) {
            EXPECT_EQ(got.front(), expected.front());
        }
    }
}

TEST_F(FileManagerTest, FilesLeftOutOfTheListAreReportedToTheBackupErrorDevice)
{
    MakeFolder(QStringLiteral("/USB Storage/Alarm"));
    MakeFile(QStringLiteral("/USB Storage/Alarm/alarm.csv"), "a");
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    CFileManager* files = CFileManager::Instance();
    // Stands in for the device and collects each report as an address and a code. The ASSERT
    // leaves just this function, before the copy below could read past a shorter value.
    files->Init([&](uint32_t address, const void* value, uint32_t bytes, bool word) {
        ASSERT_EQ(bytes, 4u);
        EXPECT_TRUE(word);
        uint32_t code = 0;
        std::memcpy(&code, value, 4);
        writes.emplace_back(address, code);
    });
    std::vector<uint8_t> buffer(CFileManager::t_dwMAXSIZE_DATALIST_FILE);
    uint32_t size = 0, count = 0;
    ASSERT_TRUE(files->GetFileList(nullptr, nullptr, buffer.data(), uint32_t(buffer.size()), size, count));
    EXPECT_EQ(count, 1u);
    EXPECT_TRUE(writes.empty()) << "a complete list reports nothing";

    struct Case {
        const char* name;
        QString extraFile;
        uint32_t capacity;
        uint32_t code;
    };
    // The folder in front adds 19 characters, which makes a path of at least 269. The length byte
    // of an entry ends at 255, so no buffer is large enough to list it.
    const QString longName = QString(250, QLatin1Char('n'));
    // 50 bytes are too few for the one short file: "\USB Storage\Alarm\alarm.csv" alone has 28
    // characters and takes 2 + 2 * 28 = 58. The second case has the full buffer, so the length of
    // the path is its only obstacle.
    for (const Case& c : {Case{"no room", QString(), 50, ERROR_INSUFFICIENT_BUFFER},
                          Case{"path too long", QStringLiteral("/USB Storage/Alarm/") + longName,
                               uint32_t(buffer.size()), ERROR_FILENAME_EXCED_RANGE}}) {
        SCOPED_TRACE(c.name);
        if (!c.extraFile.isEmpty())
            MakeFile(c.extraFile, "a");
        writes.clear();
        size = count = 0;
        // The call still answers true when a file is left out, so the device write is what tells a
        // shortened list from a complete one.
        ASSERT_TRUE(files->GetFileList(nullptr, nullptr, buffer.data(), c.capacity, size, count));
        // Exactly one write is expected per call, and its code names the reason.
        EXPECT_EQ(writes, (std::vector<std::pair<uint32_t, uint32_t>>{{0x2000034u, c.code}}));
    }
}
