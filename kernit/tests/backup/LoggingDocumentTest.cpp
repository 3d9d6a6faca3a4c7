/*
 * Feeds records from a made-up ring region to the logging document builder and compares the text
 * it writes. Builder() turns a region into a raw dump plus the counts and offsets that describe
 * it; a test then adds columns, headings or a meta table before it calls BuildDoc. In cumulative
 * mode a build finds the earlier document on disk and adds to it, so the order of builds matters.
 * The fake clock and the fixed stamp keep dates the same on each run.
 */
#include "kernit/tests/MirrorFixture.h"

#include "kernit/backup/DocBuilderLogBK.h"
#include "platform/ByteReader.h"
#include "platform/Clock.h"
#include "testsupport/LoggingRegionWriter.h"

namespace {

using testsupport::LoggingRecord;
using testsupport::LoggingRegion;

// The year is stored as 24 and printed as 2024. In a bit record, bit n of validity and bit n of
// the single value belong to column n.
LoggingRecord At(int minute, int second, uint64_t validity, std::vector<int64_t> values)
{
    return LoggingRecord{0x40, {24, 3, 15, 9, uint8_t(minute), uint8_t(second)}, validity, std::move(values)};
}

class LoggingDocumentTest : public MirrorTest {
protected:
    void SetUp() override
    {
        MirrorTest::SetUp();
        MakeFolder(QStringLiteral("/USB Storage"));
        CProductInfo::SetPath(PATH_LOGGING, Panel(QStringLiteral("\\USB Storage\\Logging\\")));
        CAbstractDocumentBuilder::SetPathCodeSource([](int) { return uint8_t(0x04); });
        stamp.year = 2024;
        stamp.month = 3;
        stamp.day = 15;
        stamp.hour = 9;
        stamp.minute = 41;
        stamp.second = 27;
        clock.SetLocalTime(stamp);
    }
    void TearDown() override
    {
        CAbstractDocumentBuilder::SetPathCodeSource({});
        MirrorTest::TearDown();
    }

    // A builder of group 1 over the region, its records all current.
    std::unique_ptr<CDocBuilderLogBK> Builder(const LoggingRegion& region, unsigned widthCode, unsigned values,
                                              bool cumulative)
    {
        auto builder = std::make_unique<CDocBuilderLogBK>();
        builder->SetLogInfo(0x55, 1, widthCode, values, cumulative, 0);
        const QByteArray dump = region.Build();
        // The order is capacity, record count, dump size, offset of the oldest record and offset
        // of the end. A test that calls SetRegionInfo again replaces these numbers with ones that
        // do not fit the dump.
        builder->SetRegionInfo(region.capacity, uint32_t(region.records.size()), uint32_t(dump.size()),
                               region.OldestOffset(), region.EndOffset());
        if (!dump.isEmpty()) {
            // The dump is copied into new[] memory because the QByteArray dies at the end of this
            // function. An empty region hands over no dump at all.
            auto* copy = new unsigned char[size_t(dump.size())];
            std::memcpy(copy, dump.constData(), size_t(dump.size()));
            builder->SetDataDump(nullptr, 0, copy, unsigned(dump.size()));
        }
        // stamp is a member of the fixture, so its address stays valid while the builder is in
        // use.
        builder->SetTimeStamp(&stamp);
        return builder;
    }

    QStringList Files() const { return FilesBelow(QStringLiteral("/USB Storage/Logging")); }
    QByteArray Bytes(const QString& name) const { return ReadBytes(QStringLiteral("/USB Storage/Logging/") + name); }
    QString Text(const QString& name) const { return ReadUtf16(QStringLiteral("/USB Storage/Logging/") + name); }

    // Declared before scoped because members are built in this order and destroyed in reverse, so
    // the clock outlives the guard that installs it.
    platform::FakeClock clock;
    platform::ScopedClock scoped{clock};
    platform::LocalTime stamp;
};

TEST_F(LoggingDocumentTest, NoCurrentRecordsBuildNothing)
{
    for (const bool cumulative : {false, true}) {
        LoggingRegion region;
        // Having nothing to log counts as success: the code is 0, but not even a file with
        // headings is made.
        EXPECT_EQ(Builder(region, 1, 3, cumulative)->BuildDoc(), 0u);
        EXPECT_TRUE(Files().isEmpty());
    }
}

TEST_F(LoggingDocumentTest, BitRecordsShowValidBitsAndXForTheOthers)
{
    LoggingRegion region;
    region.capacity = 3;
    region.oldestSlot = 2;  // the second record wraps to slot 0
    // In the first record bits 0 and 2 are valid and the value is 001, which prints as 1, X, 0. In
    // the second all three are valid and the value is 110, printed from the lowest bit up as 0, 1,
    // 1. The rows must follow the age of the records, not their slots.
    region.records = {At(1, 0, 0b101, {0b001}), At(2, 0, 0b111, {0b110})};
    auto builder = Builder(region, 1, 3, false);
    builder->ShowDataInfo(true, true, true);
    // Gives each row two time columns. The first is padded with zeros, as in 2024/03/15 09:01:00;
    // the second uses date format 8 and time format 2 without padding, as in 15/Mar/2024 9:1.
    builder->SetDateTimeOpt(1, 1, true);
    builder->SetDateTimeOpt2(8, 2, false);
    builder->AddHeadString(L"No.");
    // Of these 120 characters, 100 reach the document.
    builder->AddHeadString(QString(120, QLatin1Char('h')));
    ASSERT_EQ(builder->BuildDoc(), 0u);
    const QStringList files = Files();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(Text(files[0]),
              QChar(0xFEFF) + QStringLiteral("Logging No.\t01\r\nNum. of log\t00002\r\n\r\nNo.\t") +
                  QString(100, QLatin1Char('h')) +
                  QStringLiteral("\t\r\n"
                                 "1\tDuring Logging\t2024/03/15 09:01:00\t15/Mar/2024 9:1\t1\tX\t0\t\r\n"
                                 "2\tDuring Logging\t2024/03/15 09:02:00\t15/Mar/2024 9:2\t0\t1\t1\t\r\n"));
}

TEST_F(LoggingDocumentTest, CumulativeBackupsAppendOnlyNewRecords)
{
    LoggingRegion region;
    // Each record has 16 bytes ahead of its values and then two values of 2 bytes, 20 in all.
    region.recordSize = 16 + 2 * 2;
    region.valueWidth = 2;
    region.capacity = 4;
    // In these word records a validity of 1 prints both values, not just the first, while the 0
    // used further down prints X for both.
    region.records = {At(1, 0, 1, {-5, 7}), At(1, 0, 3, {6, 8})};
    const auto build = [&] {
        auto builder = Builder(region, 2, 2, true);
        EXPECT_EQ(builder->AddTranformOpt(0, 1, 5, 0, 0, 0, 0, 0, 2, 0), 0u);
        EXPECT_EQ(builder->AddTranformOpt(1, 2, 5, 0, 0, 0, 0, 1, 2, 0), 0u);
        return builder->BuildDoc();
    };
    ASSERT_EQ(build(), 0u);
    ASSERT_EQ(Files(), QStringList{QStringLiteral("1/logging.csv")});
    const QByteArray first = Bytes(QStringLiteral("1/logging.csv"));
    EXPECT_TRUE(Text(QStringLiteral("1/logging.csv")).endsWith(QStringLiteral("\r\n-5\t7\t\r\n6\t8\t\r\n")))
        << Text(QStringLiteral("1/logging.csv")).toStdString();

    // Nothing new: the document stays byte for byte.
    clock.Advance(60000);
    ASSERT_EQ(build(), 0u);
    EXPECT_EQ(Bytes(QStringLiteral("1/logging.csv")), first);

    // Two more records, the ring wrapping past its oldest: only they are added.
    region.oldestSlot = 1;
    // The ring now starts at slot 1, so the fourth record sits in slot 0, where {-5, 7} was. {6,
    // 8} is already in the document and must not be repeated; the other three raise the count from
    // 2 to 5. The last two share one time, and both must be kept.
    region.records = {At(1, 0, 3, {6, 8}), At(2, 0, 0, {1, 1}), At(3, 0, 3, {9, 10}), At(3, 0, 3, {11, 12})};
    ASSERT_EQ(build(), 0u);
    const QString text = Text(QStringLiteral("1/logging.csv"));
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n-5\t7\t\r\n6\t8\t\r\nX\tX\t\r\n9\t10\t\r\n11\t12\t\r\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Num. of log\t00005"))) << text.toStdString();
}

TEST_F(LoggingDocumentTest, MetaTableCellsReadTheirDeviceOnce)
{
    LoggingRegion region;
    region.records = {At(1, 0, 1, {1})};
    for (const bool cumulative : {false, true}) {
        SCOPED_TRACE(cumulative);
        // Each mode starts without documents; otherwise the second pass would find the file of the
        // first as well.
        QDir(Local(QStringLiteral("/USB Storage/Logging"))).removeRecursively();
        auto builder = Builder(region, 1, 1, cumulative);
        int reads = 0;
        // Copies 5 bytes without a closing zero, which matches the length given to AddMetaInfo for
        // the device cell. The counter then shows that one build asks for the value once, in
        // either mode.
        builder->SetFPGetDevData([&reads](CDeviceInfo, void* buffer, unsigned char* status) {
            ++reads;
            std::memcpy(buffer, "Lot 7", 5);
            *status = 1;
            return true;
        });
        // One row of two cells: the first holds fixed text, the second is filled from the device
        // when the document is built.
        builder->SetMetaTable(1, 2);
        builder->AddMetaInfo(nullptr, 0, 5, L"Batch");
        builder->AddMetaInfo(new CDeviceInfo, 0, 5, nullptr);
        ASSERT_EQ(builder->BuildDoc(), 0u);
        EXPECT_EQ(reads, 1);
        const QStringList files = Files();
        ASSERT_EQ(files.size(), 1);
        const QString text = Text(files[0]);
        EXPECT_TRUE(text.contains(QStringLiteral("\r\nBatch\tLot 7\t\r\n\r\n\r\n1\t\r\n"))) << text.toStdString();
        if (cumulative) {
            // 55 is the 0x55 passed to SetLogInfo in Builder(), printed in hexadecimal.
            EXPECT_TRUE(text.contains(QStringLiteral("Conf. ID\t55 16\r\n"))) << text.toStdString();
        }
    }
}

TEST_F(LoggingDocumentTest, ColumnsAreCheckedWhenAdded)
{
    LoggingRegion region;
    struct Case { const char* name; unsigned width; uint8_t code; uint16_t index; uint16_t size; unsigned long result; };
    // Four values of 2 bytes make 8 bytes. Index 3 with size 2 ends at byte 8 and fits; index 4
    // with size 2 and index 3 with size 4 would both end at 10 and give 27. Index 0xFFFF must be
    // refused too, which a position that wraps in 16 bits would miss. A float of 2 bytes gives 25
    // and an unknown format 26.
    for (const Case c : {Case{"fits", 2, 1, 3, 2, 0}, Case{"value past the record", 2, 1, 4, 2, 27},
                         Case{"wide value past the record", 2, 1, 3, 4, 27}, Case{"index near 64 K", 3, 2, 0xFFFF, 4, 27},
                         Case{"bit record", 1, 1, 0, 2, 27}, Case{"float of 2 bytes", 2, 7, 0, 2, 25},
                         Case{"unknown format", 2, 9, 0, 2, 26}, Case{"one byte", 2, 1, 0, 1, 0},
                         Case{"string of 6 bytes", 2, 16, 0, 6, 0}, Case{"other code of 6 bytes", 2, 1, 0, 6, 0}}) {
        SCOPED_TRACE(c.name);
        CDocBuilderLogBK builder;
        builder.SetLogInfo(1, 1, c.width, 4, false, 0);
        EXPECT_EQ(builder.AddTranformOpt(0, c.code, 5, 0, 0, 0, 0, c.index, c.size, 0), c.result);
    }
    // A bit record holds 64 values at most; a larger count is refused.
    region.records = {At(1, 0, 1, {1})};
    EXPECT_EQ(Builder(region, 1, 65, false)->BuildDoc(), 1u);
    // Counts and offsets that do not fit the dump.
    auto builder = Builder(region, 1, 3, false);
    // Nine records cannot sit in a ring of eight.
    builder->SetRegionInfo(8, 9, 8 * 24, 0, 24);
    EXPECT_EQ(builder->BuildDoc(), 44u);
    builder = Builder(region, 1, 3, false);
    // The oldest record would start at byte 182 and, with 24 bytes, run to 206, past the 192 of
    // the dump.
    builder->SetRegionInfo(8, 1, 8 * 24, 8 * 24 - 10, 24);
    EXPECT_EQ(builder->BuildDoc(), 44u);
    // A column that no longer fits a record described again after it.
    LoggingRegion words;
    words.recordSize = 16 + 2 * 4;
    words.valueWidth = 2;
    words.records = {At(1, 0, 1, {1, 2, 3, 4})};
    builder = Builder(words, 2, 4, false);
    ASSERT_EQ(builder->AddTranformOpt(0, 1, 5, 0, 0, 0, 0, 3, 2, 0), 0u);
    // The column was accepted while the record had four values. Now it has two, so index 3 lies
    // outside, and BuildDoc has to check the columns again because the check made on adding no
    // longer holds.
    builder->SetLogInfo(0x55, 1, 2, 2, false, 0);
    EXPECT_EQ(builder->BuildDoc(), 44u);
    EXPECT_TRUE(Files().isEmpty());
}

TEST_F(LoggingDocumentTest, DatesAndTimesFollowTheirFormats)
{
    struct Case { uint8_t format; bool zeros; int month; const char* text; };
    // Month 13 prints as three dashes, so a month outside 1 to 12 must not be used to look up a
    // name. Without zeros, month and day lose their padding, as in 24/3/5. Format 0 gives empty
    // text.
    for (const Case c : {Case{1, true, 3, "2024/03/05"}, Case{2, false, 3, "24/3/5"}, Case{3, true, 3, "03/05/2024"},
                         Case{4, true, 3, "03/05"}, Case{5, true, 3, "03/05/24"}, Case{6, true, 3, "05/03/2024"},
                         Case{7, false, 3, "5/3/24"}, Case{8, true, 13, "05/---/2024"}, Case{9, true, 12, "05/Dec/24"},
                         Case{0, true, 3, ""}}) {
        // The format is cast to int for the failure message because a uint8_t would print as a
        // character.
        EXPECT_EQ(CDocBuilderLogBK::FormatDate(c.format, c.zeros, 2024, c.month, 5), QString::fromLatin1(c.text))
            << int(c.format);
    }
    EXPECT_EQ(CDocBuilderLogBK::FormatTime(1, true, 9, 5, 7), QStringLiteral("09:05:07"));
    EXPECT_EQ(CDocBuilderLogBK::FormatTime(2, false, 9, 5, 7), QStringLiteral("9:5"));
    // An unknown time format gives empty text, just as an unknown date format does.
    EXPECT_EQ(CDocBuilderLogBK::FormatTime(3, true, 9, 5, 7), QString());
}

}  // namespace
