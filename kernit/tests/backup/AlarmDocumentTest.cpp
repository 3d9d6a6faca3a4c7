/*
 * Builds alarm backup documents from memory dumps of an alarm ring and compares the resulting
 * files text for text. A test fills an AlarmRegion, Build turns it into a dump and runs a fresh
 * builder over it, and the file is read back from the mirror's USB folder. A fake clock and a
 * fixed time stamp make file names and header fields predictable. The tests cover new documents,
 * cumulative ones that are merged, rotated or split, local time in different zones, and damaged
 * dumps.
 */
#include "kernit/tests/MirrorFixture.h"

#include "kernit/project/AlarmInfo.h"
#include "kernit/backup/DocBuilderAlrBK.h"
#include "kernit/resources/TextManager.h"
#include "platform/ByteReader.h"
#include "platform/Clock.h"
#include "testsupport/AlarmRegionWriter.h"
#include "testsupport/ScopedTimeZone.h"

namespace {

using testsupport::AlarmRecord;
using testsupport::AlarmRegion;

// The title ends in CR LF, while the rows expected below end in a tab and a bare LF.
const QString kTitle = QStringLiteral("No.\tGroup\tAlarm\tOccured time\tChecked time\tRestored time\tUntraceable\r\n");

// The 100-unit header as the alarm documents write it.
QString Header(const char* fields)
{
    // 98 units plus CR LF make 100, which is why the tests use mid(100) to step over the header.
    // Line feeds inside the fields count towards the 98.
    return (QChar(0xFEFF) + QString::fromLatin1(fields)).leftJustified(98, QLatin1Char('\t')) +
           QStringLiteral("\r\n");
}

// The alarm number doubles as the minute of all three times, so it must stay below 60: alarm 10
// occurs at 09:10, is checked at 10:10 and restored at 11:10. The times are filled in whatever the
// flags say, so the rows show that the flags decide which ones are printed.
AlarmRecord Record(uint32_t number, uint8_t flags, uint16_t textId = 1, uint32_t group = 0)
{
    AlarmRecord r;
    r.number = number;
    r.flags = flags;
    r.textGroup = 1;
    r.textId = textId;
    r.groupId = group;
    r.occurred = {24, 3, 15, 9, uint8_t(number), 0};
    r.checked = {24, 3, 15, 10, uint8_t(number), 0};
    r.restored = {24, 3, 15, 11, uint8_t(number), 0};
    return r;
}

class AlarmDocumentTest : public MirrorTest {
protected:
    void SetUp() override
    {
        MirrorTest::SetUp();
        MakeFolder(QStringLiteral("/USB Storage"));
        CProductInfo::SetPath(PATH_ALARM, Panel(QStringLiteral("\\USB Storage\\Alarm\\")));
        // This source is static and outlives the test, so TearDown has to clear it.
        CAbstractDocumentBuilder::SetPathCodeSource([](int) { return uint8_t(0x04); });
        platform::LocalTime now;
        now.year = 2024;
        now.month = 3;
        now.day = 15;
        now.hour = 9;
        now.minute = 41;
        now.second = 27;
        clock.SetLocalTime(now);
        // The builder's stamp and the fake clock start at the same moment, 09:41:27; only the
        // clock moves when a test advances it.
        stamp = now;
        CTextManager* texts = CTextManager::Instance();
        texts->AddTextContent(0, 1, 1, QStringLiteral("Pump"));
        // Holds quotes, to check that they are doubled in the file.
        texts->AddTextContent(0, 1, 2, QStringLiteral("a \"b\" c"));
        // Longer than the 256 characters a row keeps, to check the cut.
        texts->AddTextContent(0, 1, 3, QString(300, QLatin1Char('m')));
        // Text group 2, id 7, which a record reaches as a group name through the group id
        // 0x00020007.
        texts->AddTextContent(0, 2, 7, QStringLiteral("Tank \"B\""));
        texts->SetCurLanguageID(0);
        // Group 5 gets a plain name; groups without one are printed as "-".
        CAlarmInfo::Instance()->SetGroupInfo(1, 5, 0, 0, QStringLiteral("Line 1"));
    }
    void TearDown() override
    {
        // The static source and the two singletons must not leak into the next test.
        CAbstractDocumentBuilder::SetPathCodeSource({});
        CAlarmInfo::ResetForTesting();
        CTextManager::ResetForTesting();
        MirrorTest::TearDown();
    }

    // Runs one backup with a new builder, so whatever carries over between two calls comes from
    // the files on disk, the clock or the singletons. Returns the builder's code, 0 on success.
    unsigned long Build(const AlarmRegion& region, bool cumulative, int includeHidden = 0, unsigned maxRows = 0)
    {
        CDocBuilderAlrBK builder(includeHidden);
        builder.SetCumulative(cumulative);
        builder.SetMaxDataCount(maxRows);
        const QByteArray dump = region.Build();
        // The dump is handed over in a new[] buffer of its own, since the QByteArray dies with
        // this call; this helper does not free the buffer.
        auto* copy = new unsigned char[size_t(dump.size())];
        std::memcpy(copy, dump.constData(), size_t(dump.size()));
        builder.SetDataDump(nullptr, 0, copy, unsigned(dump.size()));
        builder.SetTimeStamp(&stamp);
        // Device writes are swallowed, as these tests look only at the files.
        builder.DeviceWriter([](uint32_t, const void*, uint32_t, bool) {});
        return builder.BuildDoc();
    }

    QStringList Files() const { return FilesBelow(QStringLiteral("/USB Storage/Alarm")); }
    QString Text(const QString& name) const { return ReadUtf16(QStringLiteral("/USB Storage/Alarm/") + name); }

    // Must be declared before scoped, which refers to it: the clock is then built first and
    // destroyed last.
    platform::FakeClock clock;
    platform::ScopedClock scoped{clock};
    platform::LocalTime stamp;
};

// Folders and name both come from the stamp: 2024-03-15 09:41:27 gives the day, hour and minute
// levels, and 094127 in the file name.
const QString kNewDocument = QStringLiteral("202403.15.ff/15.09.ff/09.41.ff/A0941270.CSV");

TEST_F(AlarmDocumentTest, ZeroRecordsGiveHeaderAndTitleOnly)
{
    AlarmRegion region;
    // Printed in hex without padding, while the header word takes four digits: "7b 0003".
    region.id = 0x7b;
    region.headerWord = 3;
    ASSERT_EQ(Build(region, false), 0u);
    ASSERT_EQ(Files(), QStringList{kNewDocument});
    // With no records the range of alarm numbers is 0:0 and the count is 0000.
    const QString header = Header("Conf. ID\t7b 0003\t\nSeq. ID\t240315094127:0:0\t\nNum. of logs\t0000\t\n");
    EXPECT_EQ(Text(kNewDocument), header + kTitle);

    ASSERT_EQ(Build(region, true), 0u);
    EXPECT_EQ(Text(QStringLiteral("alarm.csv")), header + kTitle);
}

TEST_F(AlarmDocumentTest, RowsQuoteTheirTextsAndFollowTheRing)
{
    AlarmRegion region;
    region.capacity = 4;
    // The oldest record sits in slot 2, so the four records occupy slots 2, 3, 0 and 1 and must
    // still come out as 10 to 13.
    region.oldestSlot = 2;  // records 10, 11 at the end; 12, 13 wrap to the start
    // Both its group name and its text contain quotes. The 0x02 bit shows up as a checked time and
    // the 0x10 bit as the "O" in the last column.
    AlarmRecord quoted = Record(11, 0x01 | 0x02 | 0x10, 2, 0x00020007);
    // Alarm 12 carries the 0x08 bit, which keeps it out unless hidden alarms are included. Alarm
    // 13 has the over-long text and the unknown group 99.
    region.records = {Record(10, 0x01, 1, 5), quoted, Record(12, 0x01 | 0x08), Record(13, 0x07, 3, 99)};
    for (const int includeHidden : {0, 1}) {
        SCOPED_TRACE(includeHidden);
        // The clock stands still, so the second pass would otherwise meet the first pass's
        // document under the same name.
        QDir(Local(QStringLiteral("/USB Storage/Alarm"))).removeRecursively();
        ASSERT_EQ(Build(region, false, includeHidden), 0u);
        QString rows = QStringLiteral(
            "1\t\"Line 1\"\t\"Pump\"\t2024.03.15 09:10:00\tX\tX\tX\t\n"
            "2\t\"Tank \"\"B\"\"\"\t\"a \"\"b\"\" c\"\t2024.03.15 09:11:00\t2024.03.15 10:11:00\tX\tO\t\n");
        if (includeHidden)
            rows += QStringLiteral("3\t-\t\"Pump\"\t2024.03.15 09:12:00\tX\tX\tX\t\n");
        // A new document numbers its rows from 1 and not by alarm number, so alarm 13 is row 3, or
        // row 4 once alarm 12 is included.
        rows += QStringLiteral("%1\t-\t\"%2\"\t2024.03.15 09:13:00\t2024.03.15 10:13:00\t2024.03.15 11:13:00\tX\t\n")
                    .arg(includeHidden ? 4 : 3)
                    .arg(QString(256, QLatin1Char('m')));
        // The range 10:13 spans the ring in both passes; leaving out the hidden alarm lowers only
        // the number of logs.
        const QString header = includeHidden
            ? Header("Conf. ID\t1 0001\t\nSeq. ID\t240315094127:10:13\t\nNum. of logs\t0004\t\n")
            : Header("Conf. ID\t1 0001\t\nSeq. ID\t240315094127:10:13\t\nNum. of logs\t0003\t\n");
        EXPECT_EQ(Text(kNewDocument), header + kTitle + rows);
    }
}

TEST_F(AlarmDocumentTest, CumulativeBackupsMergeByAlarmNumber)
{
    AlarmRegion region;
    region.records = {Record(1, 0x01), Record(2, 0x01)};
    ASSERT_EQ(Build(region, true), 0u);
    const QString before = Text(QStringLiteral("alarm.csv"));
    ASSERT_TRUE(before.endsWith(QStringLiteral("2\t-\t\"Pump\"\t2024.03.15 09:02:00\tX\tX\tX\t\n")));

    // Alarm 2 acknowledged, alarm 3 new.
    clock.Advance(60000);
    region.records = {Record(1, 0x01), Record(2, 0x03), Record(3, 0x01)};
    ASSERT_EQ(Build(region, true), 0u);
    const QString after = Text(QStringLiteral("alarm.csv"));
    // Alarm 2 keeps its single row, now with the checked time, and alarm 3 is added at the end.
    // Cumulative rows carry the alarm number itself.
    EXPECT_EQ(after.mid(100),
              kTitle + QStringLiteral("1\t-\t\"Pump\"\t2024.03.15 09:01:00\tX\tX\tX\t\n"
                                      "2\t-\t\"Pump\"\t2024.03.15 09:02:00\t2024.03.15 10:02:00\tX\tX\t\n"
                                      "3\t-\t\"Pump\"\t2024.03.15 09:03:00\tX\tX\tX\t\n"));
    EXPECT_TRUE(after.startsWith(QChar(0xFEFF) +
                                 QStringLiteral("Conf. ID\t1 0001\t\nSeq. ID\t240315094227:1:3\t\nNum. of logs\t0003")));

    // The same ring again adds nothing.
    ASSERT_EQ(Build(region, true), 0u);
    // Only the part after the header is compared.
    EXPECT_EQ(Text(QStringLiteral("alarm.csv")).mid(100), after.mid(100));
    // Merging must not have moved the document aside.
    EXPECT_EQ(Files(), QStringList{QStringLiteral("alarm.csv")});
}

// Panel records count local time; the document's stamp of its last backup
// must too, or alarms near a backup are read twice or not at all.
TEST_F(AlarmDocumentTest, TheLastBackupIsStampedInLocalTimeAcrossZones)
{
    struct Case { const char* zone; int utcOffsetHours; };
    // POSIX zone strings count westwards, so their sign is the reverse of the UTC offset: "JST-9"
    // is UTC+9 and "EST5" is UTC-5.
    for (const Case& c : {Case{"JST-9", 9}, Case{"EST5", -5}}) {
        SCOPED_TRACE(c.zone);
        testsupport::ScopedTimeZone zone(c.zone);
        QDir(Local(QStringLiteral("/USB Storage/Alarm"))).removeRecursively();
        // The wall clock as the system gives it: UTC, 09:41:27 local in the zone.
        clock.SetWallTime(platform::EpochFromLocalTime(stamp) - c.utcOffsetHours * 3600);
        AlarmRegion region;
        region.records = {Record(5, 0x01), Record(6, 0x01)};
        ASSERT_EQ(Build(region, true), 0u);
        EXPECT_TRUE(Text(QStringLiteral("alarm.csv")).startsWith(
            QChar(0xFEFF) + QStringLiteral("Conf. ID\t1 0001\t\nSeq. ID\t240315094127:5:6\t\n")));

        // Older alarms no longer in the document: 3 acknowledged 30 minutes
        // before that backup (already seen), 4 acknowledged 30 minutes after it.
        clock.Advance(45 * 60 * 1000);
        // Its checked time, 09:11:27, lies 30 minutes before the first backup at 09:41:27, so it
        // must not come back into the document.
        AlarmRecord before = Record(3, 0x03);
        before.checked = {24, 3, 15, 9, 11, 27};
        AlarmRecord after = Record(4, 0x03);
        after.checked = {24, 3, 15, 10, 11, 27};
        region.records = {before, after, Record(5, 0x01), Record(6, 0x01)};
        // Were the last backup read as UTC, JST would give 00:41:27 and let alarm 3 in as well,
        // while EST would give 14:41:27 and drop alarm 4. The two zones catch an error in either
        // direction.
        ASSERT_EQ(Build(region, true), 0u);
        const QString text = Text(QStringLiteral("alarm.csv"));
        // The clock now reads 10:26:27, and the range starts at 4 because alarm 3 was left out.
        EXPECT_TRUE(text.startsWith(QChar(0xFEFF) +
                                    QStringLiteral("Conf. ID\t1 0001\t\nSeq. ID\t240315102627:4:6\t\n")))
            << text.left(60).toStdString();
        // Alarm 4 arrives later than 5 and 6 but is placed before them, in order of alarm number.
        EXPECT_EQ(text.mid(100), kTitle + QStringLiteral(
                                     "4\t-\t\"Pump\"\t2024.03.15 09:04:00\t2024.03.15 10:11:27\tX\tX\t\n"
                                     "5\t-\t\"Pump\"\t2024.03.15 09:05:00\tX\tX\tX\t\n"
                                     "6\t-\t\"Pump\"\t2024.03.15 09:06:00\tX\tX\tX\t\n"));
    }
}

TEST_F(AlarmDocumentTest, AnotherHeaderWordRotatesTheCumulativeDocument)
{
    AlarmRegion region;
    region.records = {Record(1, 0x01), Record(2, 0x01)};
    ASSERT_EQ(Build(region, true), 0u);
    const QString old = Text(QStringLiteral("alarm.csv"));

    // The header word is part of the configuration id, so "1 0001" becomes "1 0002" and the
    // existing document no longer matches.
    region.headerWord = 2;
    region.records = {Record(1, 0x01)};
    ASSERT_EQ(Build(region, true), 0u);
    const QStringList files = Files();
    ASSERT_EQ(files.size(), 2) << files.join(QLatin1Char(' ')).toStdString();
    // The name given to the moved document is not fixed here, so it is found as the one that is
    // not alarm.csv.
    const QString moved = files[0] == QLatin1String("alarm.csv") ? files[1] : files[0];
    // The old document is moved with its header and rows unchanged.
    EXPECT_EQ(Text(moved), old);
    EXPECT_EQ(Text(QStringLiteral("alarm.csv")),
              Header("Conf. ID\t1 0002\t\nSeq. ID\t240315094127:1:1\t\nNum. of logs\t0001\t\n") + kTitle +
                  QStringLiteral("1\t-\t\"Pump\"\t2024.03.15 09:01:00\tX\tX\tX\t\n"));
}

TEST_F(AlarmDocumentTest, AFullCumulativeDocumentIsMovedAsideAndContinued)
{
    AlarmRegion region;
    region.records = {Record(1, 0x01), Record(2, 0x01), Record(3, 0x01)};
    // Three alarms against a limit of two rows: 1 and 2 fill the first document, 3 starts the
    // next, all within one build.
    ASSERT_EQ(Build(region, true, 0, 2), 0u);
    const QStringList files = Files();
    ASSERT_EQ(files.size(), 2) << files.join(QLatin1Char(' ')).toStdString();
    const QString moved = files[0] == QLatin1String("alarm.csv") ? files[1] : files[0];
    // Only the title and rows are checked; the header of the full document is left open.
    EXPECT_TRUE(Text(moved).endsWith(kTitle + QStringLiteral("1\t-\t\"Pump\"\t2024.03.15 09:01:00\tX\tX\tX\t\n"
                                                             "2\t-\t\"Pump\"\t2024.03.15 09:02:00\tX\tX\tX\t\n")))
        << Text(moved).toStdString();
    EXPECT_TRUE(Text(QStringLiteral("alarm.csv"))
                    .endsWith(kTitle + QStringLiteral("3\t-\t\"Pump\"\t2024.03.15 09:03:00\tX\tX\tX\t\n")))
        << Text(QStringLiteral("alarm.csv")).toStdString();
}

TEST_F(AlarmDocumentTest, BrokenDumpsFailWithoutReadingPastThem)
{
    // Every case damages one field of an otherwise valid one-record dump and names the code
    // BuildDoc must return.
    struct Case { const char* name; std::function<void(AlarmRegion&)> change; unsigned long code; };
    const std::vector<Case> cases = {
        {"no signature", [](AlarmRegion& r) { r.signature = 0x1234; }, 56},
        {"count above the ring", [](AlarmRegion& r) { r.count = 9; }, 44},
        {"count near 4 G", [](AlarmRegion& r) { r.count = 0xFFFFFFFF; }, 44},
        {"oldest offset past the dump", [](AlarmRegion& r) { r.oldestOffset = 5000; }, 44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlarmRegion region;
        region.records = {Record(1, 0x01)};
        c.change(region);
        EXPECT_EQ(Build(region, false), c.code);
        // A rejected dump must not leave an empty or partial document behind.
        EXPECT_TRUE(Files().isEmpty());
    }
    AlarmRegion region;
    region.records = {Record(1, 0x01), Record(2, 0x01)};
    const QByteArray whole = region.Build();
    // Cuts the dump at 1, 8, 15 bytes and so on, which reaches into the header as well as the
    // records.
    for (qsizetype length = 1; length < whole.size(); length += 7) {
        CDocBuilderAlrBK builder;
        // Exactly as long as the cut dump, so a read past its end leaves the allocation, where a
        // memory checker can notice it.
        auto* copy = new unsigned char[size_t(length)];
        std::memcpy(copy, whole.constData(), size_t(length));
        builder.SetDataDump(nullptr, 0, copy, unsigned(length));
        builder.SetTimeStamp(&stamp);
        // A dump that still holds both counted records is a smaller ring.
        const unsigned long result = builder.BuildDoc();
        // A 32-byte header and two records of 56 bytes need 144 bytes. Lengths up to 141 must
        // therefore fail; from 148 on either result is accepted.
        if (length < 32 + 2 * 56) {
            EXPECT_NE(result, 0u) << length;
        }
    }
}

}  // namespace
