/*
 * Runs whole document builds in a mirrored folder tree and checks the files left on disk, the code
 * BuildDoc returns and the error word written to the device. Build() gives a builder a fixed time
 * stamp and a recording device writer, so names and writes can be predicted. Documents go into a
 * dated tree, a fixed folder or one cumulative file, and a later build in a test depends on what
 * the earlier ones left there. Further tests cover encryption, rotation, deleting for space and
 * the question that a waiting build puts to the user.
 */
#include "kernit/tests/MirrorFixture.h"
#include "kernit/tests/TestDocumentBuilder.h"

#include "include/UserMessages.h"
#include "kernit/backup/BackupQuestion.h"
#include "kernit/system/DetachSwitchManager.h"
#include "kernit/security/Encryption.h"
#include "platform/Clock.h"

#include <QDirIterator>

#include <thread>

namespace {

// Narrows each value to its 16-bit field without a range check, so callers must pass a real date
// and time.
platform::LocalTime Stamp(int year, int month, int day, int hour, int minute, int second)
{
    platform::LocalTime t;
    t.year = uint16_t(year);
    t.month = uint16_t(month);
    t.day = uint16_t(day);
    t.hour = uint16_t(hour);
    t.minute = uint16_t(minute);
    t.second = uint16_t(second);
    return t;
}

class DocumentBuilderTest : public MirrorTest {
protected:
    void SetUp() override
    {
        MirrorTest::SetUp();
        MakeFolder(QStringLiteral("/USB Storage"));
        CProductInfo::SetPath(PATH_ALARM, Panel(QStringLiteral("\\USB Storage\\Alarm\\")));
        CProductInfo::SetPath(PATH_SCRIMG, Panel(QStringLiteral("\\USB Storage\\Capture\\")));
        // pathCode is read at each call, so a test can change it between two builds. The lambda
        // holds this, so TearDown has to replace the source before the fixture goes away.
        CAbstractDocumentBuilder::SetPathCodeSource([this](int) { return pathCode; });
    }
    void TearDown() override
    {
        CAbstractDocumentBuilder::SetPathCodeSource({});
        CBackupQuestion::SetAsker({});
        CDetachSwitchManager::ResetForTesting();
        MirrorTest::TearDown();
    }

    // Builds one alarm document and records what reached HS_BACKUP_ERROR.
    unsigned long Build(TestDocumentBuilder& builder, const platform::LocalTime& stamp)
    {
        builder.SetTimeStamp(&stamp);
        builder.DeviceWriter([this](uint32_t address, const void* data, uint32_t size, bool word) {
            uint32_t value = 0;
            // At most 4 bytes go into a zeroed value, so a shorter write still has defined upper
            // bytes and a longer one cannot overrun it. The true length is kept in size.
            std::memcpy(&value, data, std::min<uint32_t>(size, 4));
            writes.push_back({address, value, size, word});
        });
        return builder.BuildDoc();
    }
    // Uses a new builder each time, so what a second build knows of the first comes from the disk
    // and not from the builder's fields.
    unsigned long Build(const platform::LocalTime& stamp)
    {
        TestDocumentBuilder builder;
        return Build(builder, stamp);
    }

    // Every file below a local folder, relative to it, sorted.
    QStringList Files(const QString& rest) const
    {
        QStringList files;
        const QString root = Local(rest);
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        // The + 1 also cuts the slash after the root, which leaves a relative path.
        while (it.hasNext())
            files.push_back(it.next().mid(root.size() + 1));
        // The iterator promises no order, so the list is sorted before tests compare it.
        files.sort();
        return files;
    }

    // A missing file reads as empty, just like a file of zero bytes, so an absent document fails a
    // content check without a test of its own.
    QByteArray Read(const QString& rest) const
    {
        QFile file(Local(rest));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // 0x04 is USB storage where old documents may not be deleted; 0x84 is the same storage with
    // deleting allowed.
    uint8_t pathCode = 0x04;
    std::vector<FakeDevices::Write> writes;
};

}  // namespace

TEST_F(DocumentBuilderTest, DatedTreeOpensClosesAndNumbersDocuments)
{
    // The name holds hour, minute and second plus a running digit: 09:41:27 gives A0941270, and a
    // second build in the same second gives A0941271. Each folder name holds the first unit it
    // covers, and ff marks an end that is still open.
    ASSERT_EQ(Build(Stamp(2024, 3, 15, 9, 41, 27)), 0u);
    ASSERT_EQ(Build(Stamp(2024, 3, 15, 9, 41, 27)), 0u);
    EXPECT_EQ(Files(QStringLiteral("/USB Storage/Alarm")),
              (QStringList{QStringLiteral("202403.15.ff/15.09.ff/09.41.ff/A0941270.CSV"),
                           QStringLiteral("202403.15.ff/15.09.ff/09.41.ff/A0941271.CSV")}));

    ASSERT_EQ(Build(Stamp(2024, 3, 16, 8, 0, 0)), 0u);
    EXPECT_EQ(Files(QStringLiteral("/USB Storage/Alarm")),
              (QStringList{QStringLiteral("202403.15.ff/15.09.09.1/09.41.41.1/A0941270.CSV"),
                           QStringLiteral("202403.15.ff/15.09.09.1/09.41.41.1/A0941271.CSV"),
                           QStringLiteral("202403.15.ff/16.08.ff/08.00.ff/A0800000.CSV")}));
    EXPECT_TRUE(writes.empty()) << "success leaves the error word alone";

    // A stamp earlier than the newest open folder writes nothing.
    const QStringList before = Files(QStringLiteral("/USB Storage/Alarm"));
    // The newest open folder starts at 08:00 on the 16th, so 07:59 is refused before a file is
    // made. The returned code and the word sent to the device must be the same.
    EXPECT_EQ(Build(Stamp(2024, 3, 16, 7, 59, 0)), 0x10000u);
    EXPECT_EQ(Files(QStringLiteral("/USB Storage/Alarm")), before);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], (FakeDevices::Write{0x2000034, 0x10000, 4, true}));
}

TEST_F(DocumentBuilderTest, ResourceFailuresAreReportedThroughTheErrorWord)
{
    struct Case { const char* name; bool valid; bool folderSet; unsigned long code; };
    for (const Case c : {Case{"no data folder", true, false, 0x100000}, Case{"no valid data", false, true, 1}}) {
        SCOPED_TRACE(c.name);
        // writes grows over the whole test, so it is emptied to let each pass expect exactly one
        // entry.
        writes.clear();
        CProductInfo::SetPath(PATH_ALARM, c.folderSet ? Panel(QStringLiteral("\\USB Storage\\Alarm\\")) : QString());
        TestDocumentBuilder builder;
        builder.valid = c.valid;
        EXPECT_EQ(Build(builder, Stamp(2024, 3, 15, 9, 41, 27)), c.code);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0], (FakeDevices::Write{0x2000034, uint32_t(c.code), 4, true}));
        EXPECT_TRUE(Files(QStringLiteral("/USB Storage")).isEmpty());
    }
    // A data folder that cannot be made: storage bits of USB plus the type.
    CProductInfo::SetPath(PATH_ALARM, Panel(QStringLiteral("\\USB Storage\\missing\\Alarm\\")));
    // 0x23 in the upper half gives 0x230000. In other tests a missing Alarm folder is made on
    // demand; here its parent is missing too, and the build fails.
    EXPECT_EQ(Build(Stamp(2024, 3, 15, 9, 41, 27)), (0x20u + 3) * 0x10000);
}

TEST_F(DocumentBuilderTest, FixedFolderAndNameAreWrittenExactly)
{
    TestDocumentBuilder builder(FILETYPE_SCREENCAPTURE);
    // A set path and name bypass the dated tree and its numbering, so the file lands under exactly
    // this name.
    builder.SetFilePath(CProductInfo::PathText(PATH_DOWNLOADTEMP));
    builder.SetFileName(QStringLiteral("CurrentScreen.bmp"));
    builder.SetReserveSize(0xFFFFFFFF);  // no free-space step for a fixed folder
    ASSERT_EQ(Build(builder, Stamp(2024, 3, 15, 9, 41, 27)), 0u);
    EXPECT_EQ(Read(QStringLiteral("/temporaryfiles/CurrentScreen.bmp")), QByteArray("row\r\n"));
}

TEST_F(DocumentBuilderTest, EncryptedDocumentsAreRebuiltWithoutLosingTheOldOne)
{
    {
        TestDocumentBuilder dated;
        dated.SetEncryption(true, QStringLiteral("secretkey1"));
        ASSERT_EQ(Build(dated, Stamp(2024, 3, 15, 9, 41, 27)), 0u);
        // Encryption adds an E to the extension, so .CSV becomes .CSVE.
        EXPECT_EQ(Files(QStringLiteral("/USB Storage/Alarm")),
                  QStringList{QStringLiteral("202403.15.ff/15.09.ff/09.41.ff/A0941270.CSVE")});
    }
    // Each call makes a new builder, so the second one has to decrypt the document found on disk,
    // append its row and encrypt the whole again.
    auto cumulative = [&](const QString& key) {
        TestDocumentBuilder builder;
        builder.SetCumulative(true);
        builder.SetEncryption(true, key);
        return Build(builder, Stamp(2024, 3, 15, 10, 0, 0));
    };
    ASSERT_EQ(cumulative(QStringLiteral("secretkey1")), 0u);
    ASSERT_EQ(cumulative(QStringLiteral("secretkey1")), 0u);
    const QString target = Panel(QStringLiteral("\\USB Storage\\Alarm\\alarm.csve"));
    const QString plain = Panel(QStringLiteral("\\plain.csv"));
    // Decrypting without the builder shows that the stored file itself is whole. A header of 200
    // bytes and two rows of 10 give 220; a header repeated by the second build would give 420.
    ASSERT_EQ(CEncryption::DecryptFileW(target, plain, QStringLiteral("secretkey1")), 0u);
    const QByteArray text = Read(QStringLiteral("/plain.csv"));
    EXPECT_EQ(text.size(), 200 + 2 * 10) << "one header and two appended rows";

    // A wrong key yields no header (the headless answer keeps the document);
    // a damaged document cannot be decrypted at all. Either way it stays.
    const QByteArray sealed = Read(QStringLiteral("/USB Storage/Alarm/alarm.csve"));
    EXPECT_EQ(cumulative(QStringLiteral("otherkey22")), 0x1C0000u);
    EXPECT_EQ(Read(QStringLiteral("/USB Storage/Alarm/alarm.csve")), sealed);
    const QByteArray damaged = sealed.left(sealed.size() - 3);
    MakeFile(QStringLiteral("/USB Storage/Alarm/alarm.csve"), damaged);
    // The mask compares the upper half of the code alone, so this test leaves the lower 16 bits
    // open.
    EXPECT_EQ(cumulative(QStringLiteral("secretkey1")) & 0xFFFF0000, 0x460000u);
    EXPECT_EQ(Read(QStringLiteral("/USB Storage/Alarm/alarm.csve")), damaged);
    EXPECT_TRUE(Files(QStringLiteral("/temporaryfiles")).isEmpty()) << "no temporary is left behind";
}

TEST_F(DocumentBuilderTest, NumberedRotationKeepsAtMost999Backups)
{
    // The id decides what happens to an existing document: one that carries another id is moved to
    // the backup folder and a new one is started. So id 1 ends up in BAK00000 and id 2 in
    // BAK00001, while alarm.csv belongs to id 3.
    auto rotate = [&](uint64_t id) {
        TestDocumentBuilder builder(FILETYPE_ALARM, id);
        builder.SetCumulative(true);
        builder.SetDateTimeDir(false);
        return Build(builder, Stamp(2024, 3, 15, 10, 0, 0));
    };
    ASSERT_EQ(rotate(1), 0u);
    ASSERT_EQ(rotate(2), 0u);
    ASSERT_EQ(rotate(3), 0u);
    EXPECT_EQ(Files(QStringLiteral("/USB Storage/Alarm")),
              (QStringList{QStringLiteral("alarm.csv"), QStringLiteral("backup/BAK00000.CSV"),
                           QStringLiteral("backup/BAK00001.CSV")}));
    // Skips the first two bytes and compares ID1 in two-byte characters, which shows that the
    // lowest number holds the oldest document. The literal is split before the 1 because \01 would
    // be read as a single octal escape.
    EXPECT_TRUE(Read(QStringLiteral("/USB Storage/Alarm/backup/BAK00000.CSV")).mid(2, 6) == QByteArray("I\0D\0" "1\0", 6));

    // Numbers 2 to 998 join 0 and 1 and make 999 backups. The next rotation adds BAK00999 and has
    // to remove BAK00000, so the count stays at 999.
    for (int n = 2; n < 999; ++n)
        MakeFile(QStringLiteral("/USB Storage/Alarm/backup/BAK%1.CSV").arg(n, 5, 10, QLatin1Char('0')), "x");
    ASSERT_EQ(rotate(4), 0u);
    const QStringList backups = Files(QStringLiteral("/USB Storage/Alarm/backup"));
    EXPECT_EQ(backups.size(), 999);
    EXPECT_EQ(backups.front(), QStringLiteral("BAK00001.CSV")) << "the lowest went first";
    EXPECT_EQ(backups.back(), QStringLiteral("BAK00999.CSV"));
}

TEST_F(DocumentBuilderTest, FreeSpaceIsMadeOnlyWhereDeletingIsAllowed)
{
    ASSERT_EQ(Build(Stamp(2024, 3, 15, 9, 41, 27)), 0u);
    ASSERT_EQ(Build(Stamp(2024, 3, 16, 8, 0, 0)), 0u);
    const QStringList before = Files(QStringLiteral("/USB Storage/Alarm"));
    // The stamp is later than the newest open folder, so the time check cannot be what stops the
    // build. The reserve is 2 to the power of 62 bytes, so no amount of deleting can satisfy it.
    auto starved = [&] {
        TestDocumentBuilder builder;
        builder.SetReserveSize(1ul << 62);  // more than any disk holds
        return Build(builder, Stamp(2024, 3, 16, 9, 0, 0));
    };
    EXPECT_EQ(starved(), 0xE0000u) << "deleting is not allowed";
    EXPECT_EQ(Files(QStringLiteral("/USB Storage/Alarm")), before);

    pathCode = 0x84;  // USB, old documents may be deleted
    EXPECT_EQ(starved(), 0x150000u) << "every dated document went, and still no room";
    EXPECT_TRUE(Files(QStringLiteral("/USB Storage/Alarm")).isEmpty());
}

TEST_F(DocumentBuilderTest, DeletersRemoveTheOldestFirst)
{
    // Numbered backups: names are found whatever their case on the disk.
    MakeFolder(QStringLiteral("/USB Storage/Alarm/backup"));
    MakeFile(QStringLiteral("/USB Storage/Alarm/backup/bak00003.CSV"), QByteArray(10, 'a'));
    MakeFile(QStringLiteral("/USB Storage/Alarm/backup/Bak00004.csv"), QByteArray(10, 'b'));
    MakeFile(QStringLiteral("/USB Storage/Alarm/backup/BAK00005.CSV"), QByteArray(10, 'c'));
    TestDocumentBuilder builder;
    uint32_t error = 0;
    // The uint64_t argument picks the overload that frees a number of bytes from the numbered
    // backups. Number 3 yields 10 bytes, less than the 15 asked for, so number 4 goes too; with 20
    // freed, number 5 stays.
    EXPECT_TRUE(builder._DeleteOldestFile(Panel(QStringLiteral("\\USB Storage\\Alarm\\")), uint64_t(15), error));
    EXPECT_EQ(Files(QStringLiteral("/USB Storage/Alarm/backup")), QStringList{QStringLiteral("BAK00005.CSV")});
    // One file of 10 bytes is left, so a request for 100 cannot be met.
    EXPECT_FALSE(builder._DeleteOldestFile(Panel(QStringLiteral("\\USB Storage\\Alarm\\")), uint64_t(100), error));

    // The dated tree: the oldest file, then its emptied folders, then nothing left.
    ASSERT_EQ(Build(Stamp(2024, 3, 15, 9, 41, 27)), 0u);
    ASSERT_EQ(Build(Stamp(2024, 3, 16, 8, 0, 0)), 0u);
    const QString root = Panel(QStringLiteral("\\USB Storage\\Alarm\\"));
    // A hidden folder must not be taken for a dated entry. Otherwise the calls below would end
    // with 0x60000 even after the backup folder is gone.
    MakeFolder(QStringLiteral("/USB Storage/Alarm/.hidden"));
    error = 0;
    ASSERT_TRUE(builder._DeleteOldestFile(root, TestDocumentBuilder::kLevelRoot, error));
    EXPECT_EQ(Files(QStringLiteral("/USB Storage/Alarm/202403.15.ff")),
              QStringList{QStringLiteral("16.08.ff/08.00.ff/A0800000.CSV")});
    // The limit of 20 ends the loop even if the call kept returning true without making progress.
    int steps = 0;
    while (builder._DeleteOldestFile(root, TestDocumentBuilder::kLevelRoot, error) && steps < 20)
        ++steps;
    EXPECT_EQ(error, 0x60000u) << "the backup folder is no dated entry";
    QDir(Local(QStringLiteral("/USB Storage/Alarm/backup"))).removeRecursively();
    // Cleared so that the 0x60000 from the loop cannot be mistaken for the result of the next
    // call.
    error = 0;
    EXPECT_FALSE(builder._DeleteOldestFile(root, TestDocumentBuilder::kLevelRoot, error));
    EXPECT_EQ(error, 0x150000u);
}

TEST_F(DocumentBuilderTest, ADocumentWithoutHeaderIsReplacedOnlyWhenTheUserSaysYes)
{
    // 300 bytes are more than the 200 of a header, so the junk is refused for its content and not
    // for being too short.
    const QByteArray junk(300, 'j');
    MakeFolder(QStringLiteral("/USB Storage/Alarm"));
    auto build = [&] {
        TestDocumentBuilder builder;
        builder.SetCumulative(true);
        return Build(builder, Stamp(2024, 3, 15, 10, 0, 0));
    };
    struct Case { const char* name; std::function<void()> setup; unsigned long code; };
    // For the rest of the test, posted messages are recorded here, where the answering thread can
    // pick them up.
    platform::RecordingPoster poster;
    platform::ScopedPoster scoped(poster);
    // Window 0 means there is nobody to ask, and 7 is the answer No. Both keep the document and
    // end with the same code.
    for (const Case& c : std::vector<Case>{
             {"headless", [] { CProductInfo::SetMainWindow(0); }, 0x1C0000},
             {"user says no", [] { CBackupQuestion::SetAsker([](const QString&, const QString&) { return 7; }); },
              0x1C0000}}) {
        SCOPED_TRACE(c.name);
        MakeFile(QStringLiteral("/USB Storage/Alarm/alarm.csv"), junk);
        c.setup();
        EXPECT_EQ(build(), c.code);
        EXPECT_EQ(Read(QStringLiteral("/USB Storage/Alarm/alarm.csv")), junk);
        CBackupQuestion::SetAsker({});
    }

    // The question goes to the main window; the user-interface thread answers Yes.
    CProductInfo::SetMainWindow(77);
    // The answering thread starts first because build() blocks until the question is answered. The
    // message's lParam identifies the open question, for Peek as well as for Answer.
    std::thread ui([&] {
        ASSERT_TRUE(poster.WaitForCount(1));
        const platform::PostedMessage message = poster.Messages().front();
        EXPECT_EQ(message.window, 77u);
        EXPECT_EQ(message.message, UM_BACKUP_QUESTION);
        EXPECT_EQ(CBackupQuestion::Peek(message.lParam)->text,
                  QStringLiteral("Backup file is corrupted.\nDelete and continue to backup."));
        CBackupQuestion::Answer(message.lParam, CBackupQuestion::kYes);
    });
    EXPECT_EQ(build(), 0u);
    ui.join();
    // The 300 bytes of junk are gone; a new header and one row have taken their place.
    EXPECT_EQ(Read(QStringLiteral("/USB Storage/Alarm/alarm.csv")).size(), 200 + 10);

    // No answer in time: the worker takes No once the clock passes the bound.
    platform::FakeClock clock;
    platform::ScopedClock useClock(clock);
    MakeFile(QStringLiteral("/USB Storage/Alarm/alarm.csv"), junk);
    // The clock may move only after the worker has begun to wait. Moved earlier, it would already
    // be past the bound when the worker starts its timeout, and with nobody to move it again
    // build() would not return.
    std::thread late([&] {
        ASSERT_TRUE(clock.WaitForWaiters(1));
        clock.Advance(CBackupQuestion::kAnswerTimeoutMs);
    });
    EXPECT_EQ(build(), 0x1C0000u);
    late.join();
    EXPECT_EQ(Read(QStringLiteral("/USB Storage/Alarm/alarm.csv")), junk);
    // The recorder still holds the question answered earlier, so the one that timed out is the
    // last in the list.
    const auto messages = poster.Messages();
    CBackupQuestion::Answer(messages.back().lParam, CBackupQuestion::kYes);  // too late: changes nothing
    // The main window is shared state. It goes back to 0 so that a later build does not post a
    // question that nobody answers.
    CProductInfo::SetMainWindow(0);
}
