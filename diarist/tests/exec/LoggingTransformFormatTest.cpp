/*
 * Checks how CLoggingTransformFormat::Apply turns the bytes of a format into calls on a document.
 * The tests write those bytes by hand and pass them to the Apply helper, which runs them against a
 * RecordingTarget and returns the calls as lines of text to compare. SmallFormat supplies the long
 * example, used whole, cut short and with a refused column. The last test leaves the parser out
 * and asks the real builder target how many bytes a body needs.
 */
#include "diarist/exec/LoggingTransformFormat.h"
#include "kernit/backup/DocBuilderLogBK.h"

#include "fuzz/LoggingFuzzDriver.h"
#include "platform/ByteWriter.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/SeedDump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using TF = CLoggingTransformFormat;

// Writes down every call, one line each, in order.
class RecordingTarget : public CLoggingDocumentTarget {
public:
    std::vector<std::string> calls;
    // Column indexes the document refuses.
    std::vector<unsigned> refuse;

    // The call is logged before it is refused, so a refused column is still the last line when
    // Apply stops at it.
    bool AddTranformOpt(unsigned index, const ColumnOptions& o, uint16_t valueIndex, uint16_t width,
                        uint16_t extra) override
    {
        calls.push_back(Text("column %u opts %u %u %u %u %u %u value %u width %u extra %u", index, o.bytes[0],
                             o.bytes[1], o.bytes[2], o.bytes[3], o.bytes[4], o.bytes[5], valueIndex, width, extra));
        return std::find(refuse.begin(), refuse.end(), index) == refuse.end();
    }
    void SetDateTimeOpt(uint8_t date, uint8_t time, bool flag) override
    {
        calls.push_back(Text("date %u time %u flag %d", date, time, flag));
    }
    void SetDateTimeOpt2(uint8_t date, uint8_t time, bool flag) override
    {
        calls.push_back(Text("date2 %u time2 %u flag %d", date, time, flag));
    }
    void ShowDataInfo(bool number, bool state, bool dateTime) override
    {
        calls.push_back(Text("show %d %d %d", number, state, dateTime));
    }
    // Returns the bytes the body takes, which tells the parser where the next part starts. Five
    // columns of 5 bytes each are the 25 zeros in SmallFormat.
    size_t AddCaculation(uint8_t kind, uint16_t columns, std::span<const uint8_t> rest) override
    {
        calls.push_back(Text("calculation %u over %u", kind, columns));
        return CDocBuilderLogBKTarget::kCalculationBytes * columns + (rest.empty() ? 0 : 0);
    }
    size_t AddHeadIndex(uint16_t columns, std::span<const uint8_t>) override
    {
        calls.push_back(Text("heading ids %u", columns));
        return CDocBuilderLogBKTarget::kHeadIndexBytes * columns;
    }
    // Joined as a string and not through Text, whose 160-character buffer would cut a heading of
    // 200 characters.
    void AddHeadString(const QString& heading) override
    {
        calls.push_back("heading " + heading.toStdString());
    }
    void SetMetaTable(uint8_t rows, uint8_t columns) override { calls.push_back(Text("meta %u x %u", rows, columns)); }
    void AddMetaInfo(const CDeviceInfo* device, uint16_t dataType, uint16_t length, const QString& text) override
    {
        // A null device marks a text cell; type and length are logged for device cells only.
        if (device)
            calls.push_back(Text("meta device %u type %u length %u", device->m_Device.m_nAddress, dataType, length));
        else
            calls.push_back("meta text " + text.toStdString());
    }

private:
    template <typename... Args>
    static std::string Text(const char* format, Args... args)
    {
        char line[160];
        std::snprintf(line, sizeof line, format, args...);
        return line;
    }
};

// A format of three 16-bit values with every part present.
QByteArray SmallFormat()
{
    platform::ByteWriter out;
    out.WriteBytes(std::vector<uint8_t>{1, 5, 2, 0, 1});  // default column
    // The flags must agree with the parts written below. Setting or dropping one without changing
    // the matching bytes makes the parser read every later part from the wrong place.
    out.WriteU16(TF::kColumnEntries | TF::kEntriesPlaced | TF::kDateFlag | TF::kSecondDateTime |
                 TF::kExtraValue | TF::kColumnFlag | TF::kHideState | TF::kMetaTable);
    out.WriteU8(3);  // date format
    out.WriteU8(1);  // time format
    out.WriteU8(1);  // one calculation
    // Five columns less the number and the two date-time columns leave the two value entries
    // written below. The state column is hidden and does not count.
    out.WriteU8(5);  // columns: number, date-time, second date-time, two values
    out.WriteU8(4);  // second date format
    out.WriteU8(2);  // second time format
    // The first value column gets this word, logged as 119. The second carries its own, 0x1234,
    // logged as 4660.
    out.WriteU16(0x77);
    // Two value columns placed by index; the second spans the record.
    out.WriteU8(0);
    out.WriteU8(2);
    out.WriteU16(2);
    out.WriteBytes(std::vector<uint8_t>{1, 4, 0, 0, 0});
    out.WriteU8(0);
    out.WriteU8(0);
    out.WriteU16(2);
    out.WriteBytes(std::vector<uint8_t>{17, 6, 1, 0, 0});
    out.WriteU16(0x1234);
    out.WriteU8(2);  // calculation kind
    out.WriteZeros(5 * 5);
    // One heading for each of the five columns, the number and date-time columns included.
    for (const char* heading : {"No", "When", "Then", "Flow", "All"})
        out.WriteUtf16Counted16(QString::fromLatin1(heading));
    out.WriteU8(0);
    out.WriteU8(1);  // one row
    out.WriteU8(2);  // two columns
    out.WriteU8(0);
    out.WriteU16(4);
    out.WriteBytes("Line", 4);
    // A device cell, where the cell before it was text. Its length is stored ahead of its type,
    // the reverse of the order in which AddMetaInfo takes them.
    out.WriteU8(1);
    out.WriteU16(2);
    out.WriteU16(0x11);
    testsupport::WriteDeviceCode(out, testsupport::MakeDevice(0, 0, 1, DEV_TYPE_WORD, 777, 2), false);
    return out.Take();
}

std::vector<std::string> Apply(const QByteArray& format, bool* result = nullptr, RecordingTarget* into = nullptr)
{
    RecordingTarget own;
    RecordingTarget& target = into ? *into : own;
    // The record is described as values of 2 bytes, 3 of them. That is why the default column has
    // width 2 and the column spanning the record has width 6.
    const bool ok = TF::Apply(target, reinterpret_cast<const uint8_t*>(format.constData()), size_t(format.size()),
                              2, 3);
    if (result)
        *result = ok;
    return target.calls;
}

TEST(LoggingTransformFormatTest, SmallFormatDrivesTheDocumentInOrder)
{
    const QByteArray format = SmallFormat();
    // The same bytes, wrapped for the fuzz driver, serve as a seed, so a change to SmallFormat
    // changes that seed too.
    const QByteArray seed = loggingfuzz::FormatInput(format);
    testsupport::DumpSeed("logging_section", reinterpret_cast<const uint8_t*>(seed.constData()),
                          size_t(seed.size()));
    bool ok = false;
    const std::vector<std::string> calls = Apply(format, &ok);
    EXPECT_TRUE(ok);
    // The sixth option is 0 for the default column and 1 for both placed ones, although the format
    // stores only five bytes for each.
    const std::vector<std::string> expected = {
        "column 0 opts 1 5 2 0 1 0 value 0 width 2 extra 0",
        "date 3 time 1 flag 1",
        "date2 4 time2 2 flag 0",
        "show 1 0 1",
        "column 0 opts 1 4 0 0 0 1 value 2 width 2 extra 119",
        "column 1 opts 17 6 1 0 0 1 value 0 width 6 extra 4660",
        "calculation 2 over 5",
        "heading No",
        "heading When",
        "heading Then",
        "heading Flow",
        "heading All",
        "meta 1 x 2",
        "meta text Line",
        "meta device 777 type 17 length 2",
    };
    EXPECT_EQ(calls, expected);
}

TEST(LoggingTransformFormatTest, OnlyTheDefaultColumnAndTextIdHeadings)
{
    // Five bytes are a whole format: the default column is set and no date, show or heading call
    // follows.
    EXPECT_EQ(Apply(QByteArray("\x02\x01\x00\x00\x00", 5)),
              std::vector<std::string>{"column 0 opts 2 1 0 0 0 0 value 0 width 2 extra 0"});

    platform::ByteWriter out;
    out.WriteBytes(std::vector<uint8_t>{1, 5, 0, 0, 0});
    out.WriteU16(TF::kHeadingsByTextId | TF::kHideNumber | TF::kHideState | TF::kHideDateTime);
    out.WriteBytes(std::vector<uint8_t>{1, 1, 0, 2});
    // Text ids take 3 bytes a column in place of the counted strings, here for two columns.
    out.WriteZeros(2 * 3);
    bool ok = false;
    const std::vector<std::string> calls = Apply(out.Take(), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(calls.back(), "heading ids 2");
    // Third in the list because no second date-time was asked for; with one, its call would come
    // in between.
    EXPECT_EQ(calls[2], "show 0 0 0");
}

// A heading longer than the 200 characters shown is cut, and the next one
// is still read from its own place.
TEST(LoggingTransformFormatTest, LongHeadingIsCutAndTheNextStillRead)
{
    platform::ByteWriter out;
    out.WriteBytes(std::vector<uint8_t>{1, 5, 0, 0, 0});
    out.WriteU16(0);
    out.WriteBytes(std::vector<uint8_t>{1, 1, 0, 2});
    // The stored count is 250, so the parser has to step over all 250 characters even though it
    // passes on 200. Stepping over 200 would make it read the next count out of the x's.
    out.WriteUtf16Counted16(QString(250, QLatin1Char('x')));
    out.WriteUtf16Counted16(QStringLiteral("next"));
    const std::vector<std::string> calls = Apply(out.Take());
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[3], "heading " + std::string(TF::kMaxText, 'x'));
    EXPECT_EQ(calls[4], "heading next");
}

TEST(LoggingTransformFormatTest, FormatCutShortOrRefusedFailsWithoutReadingPastIt)
{
    const QByteArray whole = SmallFormat();
    for (int length = 1; length < whole.size(); ++length) {
        if (length == 5)
            continue;  // the default column alone is a whole format
        // Starts as true so that the check fails if Apply does not report the cut.
        bool ok = true;
        Apply(whole.left(length), &ok);
        EXPECT_FALSE(ok) << "cut to " << length << " bytes";
    }
    RecordingTarget refusing;
    // Index 1 is used by the second value column alone; the default column and the first value
    // column both come as 0.
    refusing.refuse = {1};
    bool ok = true;
    const std::vector<std::string> calls = Apply(whole, &ok, &refusing);
    EXPECT_FALSE(ok);
    // rfind from position 0 tests for the start of the line. The calculation, headings and meta
    // table must not appear after it.
    EXPECT_EQ(calls.back().rfind("column 1", 0), 0u) << "nothing after the refused column";
}

TEST(LoggingTransformFormatTest, BuilderTargetRefusesBodiesLongerThanWhatIsLeft)
{
    CDocBuilderLogBK builder;
    CDocBuilderLogBKTarget target(builder);
    const uint8_t body[7] = {};
    // Two columns need 10 bytes and only 7 are left. A result above the remaining length is how
    // the target says that the body does not fit.
    EXPECT_GT(target.AddCaculation(1, 2, std::span<const uint8_t>(body, 7)), 7u);
    // One column needs 5 of the 7 bytes; the 2 left over belong to whatever follows.
    EXPECT_EQ(target.AddCaculation(1, 1, std::span<const uint8_t>(body, 7)), 5u);
    EXPECT_GT(target.AddHeadIndex(3, std::span<const uint8_t>(body, 7)), 7u);
}

}  // namespace
